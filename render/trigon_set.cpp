/*
 * Loads a set of trigon files from disk into six in-memory lists, checking every record against
 * the stack's size. The size file has to be read first, because the bounds of each list come from
 * it. Each list file is then measured, read whole, closed and decoded record by record. The record
 * type alone decides the stride, the file name suffix and whether colours are examined, so one
 * template path serves both forms.
 */
#include "render/trigon_set.h"

#include <sys/types.h>

#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

#include "error/error.h"

namespace {

// The record's fields from its little-endian bytes.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Fields are assembled byte by byte, so the result does not depend on the host's byte order: bytes
// 34 12 (hex) give 0x1234.
void decode(const uint8_t* p, BinaryTrigonRecord& r) {
    r = BinaryTrigonRecord{u16_at(p), u16_at(p + 2), u16_at(p + 4), u16_at(p + 6),
                           u16_at(p + 8), u16_at(p + 10), u16_at(p + 12)};
}

void decode(const uint8_t* p, TrigonRecord& r) {
    r = TrigonRecord{u16_at(p),      u16_at(p + 2),  u16_at(p + 4), u16_at(p + 6),
                     u16_at(p + 8),  u16_at(p + 10), u16_at(p + 12), p[14],
                     p[15],          p[16],          p[17]};
}

template <class Record>
constexpr size_t record_bytes() {
    return sizeof(Record) == sizeof(TrigonRecord) ? 18 : 14;
}

// The bounds are inclusive because these are corner coordinates: a row of 10 voxels has corners 0
// to 10. The fields are unsigned, so no lower test is needed.
template <class Record>
bool within(const Record& r, int32_t bound_a, int32_t bound_b, int32_t bound_p) {
    return r.a0 <= bound_a && r.a1 <= bound_a && r.a2 <= bound_a && r.b0 <= bound_b &&
           r.b1 <= bound_b && r.b2 <= bound_b && r.plane <= bound_p;
}

// The flag is only ever cleared here, so the caller must start it as true; a null pointer skips
// the test.
void note_grey(const TrigonRecord& r, bool* grey) {
    if (grey && *grey && (r.green != r.red || r.green != r.blue)) *grey = false;
}
// Does nothing, so that read_list can make the same call for records without colour.
void note_grey(const BinaryTrigonRecord&, bool*) {}

// The file's size in bytes (64-bit), or -1 when it cannot be found by seeking.
int64_t file_size(std::FILE* f) {
    // Leaves the position at the end of the file; read_list seeks back before reading.
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    return size < 0 ? -1 : static_cast<int64_t>(size);
}

template <class Record>
void read_list(const std::string& name, FileHandle file, std::vector<Record>& list,
               int32_t bound_a, int32_t bound_b, int32_t bound_p, bool* grey) {
    constexpr size_t bytes = record_bytes<Record>();
    const int64_t size = file_size(file.get());
    // With 18-byte records, 36 bytes make 2 records, while 40 leave a remainder of 4 and are
    // refused.
    if (size < 0 || size % int64_t(bytes) != 0) fatal_error_at(name, "bad number of trigons.");
    const size_t count = static_cast<size_t>(size / int64_t(bytes));
    std::vector<uint8_t> data;
    // The raw bytes and the decoded records are in memory together, so the peak is about twice the
    // file size.
    try {
        data.resize(static_cast<size_t>(size));
        list.assign(count, Record{});
    } catch (const std::bad_alloc&) {
        fatal_error_at(name, "trigon memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error_at(name, "trigon memory allocation error.");
    }
    // For an empty file count is 0 and fread returns 0, which passes as success and yields an
    // empty list.
    if (fseeko(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(data.data(), bytes, count, file.get()) != count)
        fatal_error_at(name, "trigon data read error.");
    file.reset();
    for (size_t i = 0; i < count; ++i) {
        decode(data.data() + i * bytes, list[i]);
        if (!within(list[i], bound_a, bound_b, bound_p)) fatal_error_at(name, "bad trigon data.");
        note_grey(list[i], grey);
    }
}

// The bounds (a, b, plane) of list `index` for a stack of the given size.
struct Bounds {
    int32_t a, b, p;
};
Bounds list_bounds(int index, const TrigonSetSize& s) {
    // Halving the index pairs the two directions of an axis. For a stack 10 wide, 20 high and 5
    // deep, list 3 (+y) gives 3 / 2 = 1: a up to 5, b up to 10, plane up to 20.
    switch (index / 2) {
        case 0: return Bounds{s.height, s.slices, s.width};
        case 1: return Bounds{s.slices, s.width, s.height};
        default: return Bounds{s.width, s.height, s.slices};
    }
}

// Reads one decimal integer after white space; false when there is none or it is out of range.
bool read_int(std::FILE* f, int32_t& value) {
    int c;
    do c = std::fgetc(f);
    while (c != EOF && std::isspace(c));
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::fgetc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    int64_t v = 0;
    // Testing after each digit keeps v far inside 64 bits. The magnitude is what is limited, so
    // -2147483648 is refused too. The character that ends the number is consumed as well.
    for (; c != EOF && std::isdigit(c); c = std::fgetc(f)) {
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

template <class Record>
TrigonSetSize read_set(const std::string& base, std::vector<Record>* lists, bool* grey) {
    constexpr bool colored = record_bytes<Record>() == 18;
    const TrigonSetSize size = read_trigon_set_size(base, colored);
    for (int i = 0; i < 6; ++i) {
        const std::string name = trigon_file_name(base, kTrigonListTags[size_t(i)], colored);
        const Bounds b = list_bounds(i, size);
        // The open handle passes to read_list, which closes it before decoding, so one list file
        // is open at a time.
        read_list(name, open_trigon_file(name), lists[i], b.a, b.b, b.p, grey);
    }
    return size;
}

}  // namespace

// Base "out" with tag "px" gives "out.px_m" when coloured and "out.px_s" otherwise.
std::string trigon_file_name(const std::string& base, const char* tag, bool colored) {
    return base + "." + tag + (colored ? "_m" : "_s");
}

FileHandle open_trigon_file(const std::string& name) {
    FileHandle f(std::fopen(name.c_str(), "rb"));
    if (!f) fatal_error_at(name, "temporary file not found.");
    return f;
}

// Earlier contents of the list are replaced, not appended to.
void read_trigon_list(const std::string& name, FileHandle file, TrigonList& list,
                      int32_t bound_a, int32_t bound_b, int32_t bound_p, bool* grey) {
    read_list(name, std::move(file), list, bound_a, bound_b, bound_p, grey);
}

void read_trigon_list(const std::string& name, FileHandle file, BinaryTrigonList& list,
                      int32_t bound_a, int32_t bound_b, int32_t bound_p) {
    read_list(name, std::move(file), list, bound_a, bound_b, bound_p, nullptr);
}

TrigonSetSize read_trigon_set_size(const std::string& base, bool colored) {
    const std::string name = trigon_file_name(base, kTrigonSizeTag, colored);
    FileHandle f = open_trigon_file(name);
    TrigonSetSize s{0, 0, 0};
    // Short-circuit evaluation reads the numbers in file order and stops at the first failure.
    // Signed input parses, but anything below 1 is refused here.
    if (!read_int(f.get(), s.width) || !read_int(f.get(), s.height) ||
        !read_int(f.get(), s.slices) || s.width < 1 || s.height < 1 || s.slices < 1)
        fatal_error_at(name, "bad image size.");
    return s;
}

// The element type of lists.data() selects the coloured files and the 18-byte stride.
TrigonSetSize read_trigon_set(const std::string& base, TrigonSet& lists, bool* grey) {
    return read_set(base, lists.data(), grey);
}

TrigonSetSize read_trigon_set(const std::string& base, BinaryTrigonSet& lists) {
    // One-colour records have no grey state to report, hence the null pointer.
    return read_set(base, lists.data(), nullptr);
}
