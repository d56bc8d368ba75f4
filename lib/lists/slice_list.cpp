/*
 * Turns a directory and a list argument into an ordered list of slice paths with the maxima of
 * their headers, and loads single slices into zero-padded images. read_slice_list takes the names
 * from one of three sources and hands them to make_slice_list, which builds each path and probes
 * its header in turn. A directory listing is sorted only afterwards, which leaves the maxima valid
 * because they do not depend on the order. A caller can size one image from the maxima with
 * make_slice_image and fill it again and again through read_slice_padded.
 */
#include "lists/slice_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "platform/directory.h"
#include "platform/file_handle.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_source.h"
#include "tiff/tiff_read_color.h"

namespace {

// A name-file line holds at most this many characters before its newline: the line buffer of
// the list format is 1023 bytes, and a read that fills 1022 of them is a line too long.
constexpr size_t kLongestLine = 1021;

[[noreturn]] void fail_list(const std::string& subject, const char* message) {
    fatal_error(subject + " : " + message + ".");
}

// White space as the C library sees it in names and lines; a NUL byte ends no word of a
// C string either, so it separates words too.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

// The result is a view into line, so it lives no longer than the characters behind it. A line of
// blanks gives an empty view, which the callers take as no name.
std::string_view first_word(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_blank(line[end])) ++end;
    return line.substr(start, end - start);
}

// True when the slice's file is too small to hold the pixels its header claims, under any
// compression (one sample per pixel counted, the least a slice can hold).
bool claims_more_than_its_file(const std::string& path, int32_t width, int32_t height,
                               int32_t bits) {
    struct stat info;
    // A path that cannot be examined or is no regular file has no size to judge by, so no excess
    // is reported.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Widened first, because 70000 rows of 70000 bytes are 4.9e9 bytes, more than 32 bits can
    // hold.
    const uint64_t claimed = uint64_t(height) * row_bytes(uint64_t(width), bits);
    return claimed > largest_decoded_size(uint64_t(info.st_size));
}

// Reads the header of one slice. The programs size their work images from these headers, so a
// slice whose header claims more pixels than its file could ever hold is read in full here:
// that read fails with the reader's own message before anything is allocated for the claim.
void probe_header(const std::string& path, SliceProbe probe, int32_t& width, int32_t& height,
                  int32_t& bits) {
    switch (probe) {
        case SliceProbe::grey:
            read_tiff(path, &width, &height, &bits, nullptr, nullptr);
            if (claims_more_than_its_file(path, width, height, bits)) read_tiff_image(path);
            break;
        case SliceProbe::eight_bit:
            read_tiff8(path, &width, &height, &bits, nullptr, nullptr);
            if (claims_more_than_its_file(path, width, height, bits)) {
                // Passing rows asks for the samples too, unlike the header-only call above; they
                // are dropped at the end of this block.
                ImageRows8 rows;
                read_tiff8(path, nullptr, nullptr, nullptr, &rows, nullptr);
            }
            break;
        case SliceProbe::colour:
            read_tiff_rgb(path, &width, &height, &bits, nullptr, nullptr, nullptr, nullptr);
            // One bit is the least a sample can take. The reported depth can be higher than the
            // stored one, since a palette slice counts 16 bits, and would overstate the claim.
            if (claims_more_than_its_file(path, width, height, 1)) {
                ImageRows red, green, blue;
                read_tiff_rgb(path, nullptr, nullptr, nullptr, &red, &green, &blue, nullptr);
            }
            break;
    }
}

}  // namespace

NameOrder listing_order(const std::string& name_file) {
    if (name_file == "-") return compare_names_ascending;
    if (name_file == "--r") return compare_names_descending;
    if (name_file == "--n") return compare_numbers_ascending;
    // Only four characters are compared, so "--nrx" is accepted too, while "--nx" matches no order
    // and gives null.
    if (name_file.compare(0, 4, "--nr") == 0 || name_file.compare(0, 4, "--rn") == 0)
        return compare_numbers_descending;
    return nullptr;
}

SliceListForm slice_list_form(const std::string& name_file) {
    if (name_file.empty() || name_file[0] != '-') return SliceListForm::name_file;
    // A lone "-" has no second character and so counts as a listing.
    if (name_file.size() > 1 && name_file[1] != '-') return SliceListForm::inline_names;
    return SliceListForm::listing;
}

std::vector<std::string> read_name_file_lines(const std::string& name_file) {
    const FileHandle file = open_file(name_file, "r");
    if (!file) fail_list(name_file, "name file not open");
    std::vector<std::string> lines;
    std::string line;
    bool ended = false;
    while (!ended) {
        int c = std::getc(file.get());
        if (c == EOF) {
            // A directory opens for reading but cannot be read: not a name file.
            if (std::ferror(file.get())) fail_list(name_file, "name file not open");
            // The end of the file goes on to the storing step below, so a last line without a
            // newline is kept.
            ended = true;
        } else if (c != '\n') {
            // Tested before the character is added: a line of 1021 characters passes, and one more
            // before the newline fails.
            if (line.size() == kLongestLine) fail_list(name_file, "too long line");
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (!first_word(line).empty()) lines.push_back(line);
        line.clear();
    }
    if (lines.empty()) fail_list(name_file, "no image file name");
    return lines;
}

SliceList make_slice_list(const std::string& directory, const std::vector<std::string>& names,
                          SliceProbe probe) {
    const std::string prefix = directory + "/";
    SliceList list;
    list.name_offset = prefix.size();
    try {
        list.paths.reserve(names.size());
    } catch (const std::bad_alloc&) {
        fail_list(prefix, "no memory for paths");
    }
    for (const std::string& name : names) {
        // The slots are reserved above, so the path string itself is the only memory still needed
        // here.
        try {
            list.paths.push_back(prefix + name);
        } catch (const std::bad_alloc&) {
            fail_list(prefix, "no memory for path");
        }
        int32_t width = 0, height = 0, bits = 0;
        // Each header is read before the next path is built, so the first unreadable slice in the
        // order of names is the one reported.
        probe_header(list.paths.back(), probe, width, height, bits);
        list.max_width = std::max(list.max_width, width);
        list.max_height = std::max(list.max_height, height);
        list.max_bits = std::max(list.max_bits, bits);
    }
    return list;
}

SliceList read_slice_list(const std::string& directory, const std::string& name_file,
                          SliceProbe probe) {
    std::vector<std::string> names;
    switch (slice_list_form(name_file)) {
        case SliceListForm::name_file:
            for (const std::string& line : read_name_file_lines(name_file))
                names.emplace_back(first_word(line));
            return make_slice_list(directory, names, probe);
        case SliceListForm::inline_names: {
            const std::string_view words = std::string_view(name_file).substr(1);
            // Each round searches the rest of the argument: for "-a b" the words are "a b", and at
            // moves from 0 to 1 and then to 3, the end.
            for (size_t at = 0; at < words.size();) {
                std::string_view word = first_word(words.substr(at));
                // Only blanks are left, so trailing white space adds no name.
                if (word.empty()) break;
                names.emplace_back(word);
                // The word is a view into words, so the pointer difference is the position just
                // after it, skipped blanks included.
                at = static_cast<size_t>(word.data() + word.size() - words.data());
            }
            if (names.empty()) fail_list(std::string(words), "no image file name");
            return make_slice_list(directory, names, probe);
        }
        case SliceListForm::listing:
            break;
    }
    std::optional<std::vector<std::string>> entries;
    // An empty directory is not listed, and the unset entries then report it as not open. The path
    // prefix would otherwise be "/", the root of the file system.
    if (!directory.empty()) entries = list_directory(directory);
    if (!entries) fail_list(directory, "directory not open");
    if (entries->empty()) fail_list(directory, "no image file name");
    SliceList list = make_slice_list(directory, *entries, probe);
    const NameOrder less = listing_order(name_file);
    if (!less) fail_list(name_file.substr(1), "unknown sorting option");
    const size_t offset = list.name_offset;
    // The names are compared without the directory prefix. With a directory such as "run2" the
    // numeric order would otherwise find the key 2 in every path.
    std::sort(list.paths.begin(), list.paths.end(),
              [less, offset](const std::string& a, const std::string& b) {
                  return less(std::string_view(a).substr(offset),
                              std::string_view(b).substr(offset));
              });
    return list;
}

bool slice_number_key(std::string_view name, double* key) {
    size_t start = 0;
    // A sign directly before the digits belongs to the number, so "img-07.tif" has the key -7,
    // while "a-b12" has none because its first sign is followed by a letter.
    while (start < name.size() && name[start] != '+' && name[start] != '-' &&
           !(name[start] >= '0' && name[start] <= '9'))
        ++start;
    if (start == name.size()) return false;
    auto digit = [&](size_t i) { return i < name.size() && name[i] >= '0' && name[i] <= '9'; };
    size_t i = start;
    if (name[i] == '+' || name[i] == '-') ++i;
    size_t digits = 0;
    while (digit(i)) ++i, ++digits;
    if (i < name.size() && name[i] == '.') {
        ++i;
        while (digit(i)) ++i, ++digits;
    }
    // Digits on either side of the point are enough, as in "-.5" or "7."; a sign or a sign and
    // point alone is no number.
    if (digits == 0) return false;
    // An exponent counts only when it has digits ("1e.tif" reads as 1).
    if (i < name.size() && (name[i] == 'e' || name[i] == 'E')) {
        size_t j = i + 1;
        if (j < name.size() && (name[j] == '+' || name[j] == '-')) ++j;
        if (digit(j)) {
            while (digit(j)) ++j;
            i = j;
        }
    }
    // strtod needs a terminated string, and the copy also keeps it from reading past the part
    // accepted here, for example into a hexadecimal form such as "0x10", whose key is 0.
    const std::string number(name.substr(start, i - start));
    *key = std::strtod(number.c_str(), nullptr);  // overflow gives +-HUGE_VAL, an ordinary key
    return true;
}

bool compare_names_ascending(std::string_view a, std::string_view b) { return a < b; }

bool compare_names_descending(std::string_view a, std::string_view b) { return b < a; }

bool compare_numbers_ascending(std::string_view a, std::string_view b) {
    double ka = 0, kb = 0;
    const bool has_a = slice_number_key(a, &ka);
    const bool has_b = slice_number_key(b, &kb);
    if (has_a != has_b) return has_b;  // names without a key come first
    // Equal keys go on to the byte order, so "01.tif" comes before "1.tif" in each run; two names
    // without a key are ordered the same way.
    if (has_a && ka != kb) return ka < kb;
    return a < b;
}

bool compare_numbers_descending(std::string_view a, std::string_view b) {
    // Swapping the arguments reverses the ties as well, and names without a key come last.
    return compare_numbers_ascending(b, a);
}

SliceImage make_slice_image(int32_t width, int32_t height, const char* failure) {
    // A container asked for more than its maximum size throws length_error instead of bad_alloc,
    // so both lead to the same message.
    try {
        return SliceImage(width, height);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

// The image may still hold an earlier, larger slice, so whatever the new one does not cover has to
// be cleared. For a 3 x 2 slice in a 5 x 4 image these are columns 3 and 4 of rows 0 and 1, then
// rows 2 and 3 whole.
void read_slice_padded(const std::string& path, SliceImage& image) {
    int32_t w = 0, h = 0;
    if (!read_tiff_into(path, &w, &h, image)) fatal_error_at(path, "bad image size.");
    const int32_t width = image.width();
    if (w < width)
        for (int32_t y = 0; y < h; ++y) std::fill(image.row(y) + w, image.row(y) + width, 0);
    // The rows lie in one block, so a single fill clears everything from row h to the end; a slice
    // of full height leaves no such row.
    if (h < image.height()) std::fill(image.row(h), image.data() + image.size(), 0);
}
