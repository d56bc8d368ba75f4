// anim_assemble: joins the images of a list of GIF files, in list order, into one GIF: an
// animation with a delay between images (a graphic control block after each image) and a
// repeat count (a NETSCAPE2.0 block), or a plain GIF87a file of several images when both are
// 0. Each image keeps its size and its LZW data byte for byte and is centred on a screen as
// large as the largest image. When every image uses the same colour table, that table becomes
// the global table and the images lose their local tables; otherwise every image gets a local
// table. All tables are written as 8-bit values scaled from each file's colour resolution.
//
// The inputs are read twice and never held: the first pass gathers the sizes and compares the
// tables, the second copies the blocks. An image without a local table takes its file's
// global table at the table's own size (encoders often write 0 as the image's size code). The
// output is written to a temporary file renamed at the end, so an output inside the listed
// directory (a re-run) is read as an input and never destroyed while it is read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_read.h"
#include "lists/slice_list.h"
#include "platform/directory.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "text/numbers.h"

namespace {

struct CommandLine {
    std::string directory;
    std::string name_file;
    uint32_t delay = 0;
    uint32_t repeat = 0;
    std::string output;
};

// The white-space-separated words of `text`, in order.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(" \t\r\n\v\f", at);
        if (at == std::string::npos) return words;
        const size_t end = std::min(text.find_first_of(" \t\r\n\v\f", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

// The whole file at `path`, or nothing when it cannot be opened or read (a directory).
std::optional<std::string> read_text_file(const std::string& path) {
    const InputFile file = InputFile::path(path);
    if (!file.is_open()) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.stream())) > 0;)
        text.append(buffer, n);
    if (std::ferror(file.stream())) return std::nullopt;
    return text;
}

// The names a name file, an inline list ("-a.gif b.gif") or a directory listing ("-",
// "--r", "--n", "--nr", "--rn") gives, in the order given or sorted.
std::vector<std::string> read_name_list(const std::string& directory, const std::string& name_file) {
    const SliceListForm form = slice_list_form(name_file);
    if (form == SliceListForm::name_file) {
        const auto text = read_text_file(name_file);
        if (!text) fatal_error_at(name_file, "name file not found.");
        std::vector<std::string> names = split_words(*text);
        if (names.empty()) fatal_error_at(name_file, "no image file name.");
        return names;
    }
    if (form == SliceListForm::inline_names) {
        std::vector<std::string> names = split_words(name_file.substr(1));
        if (names.empty()) fatal_error_at(name_file.substr(1), "no image file name.");
        return names;
    }
    const auto entries = list_directory(directory);
    if (!entries) fatal_error_at(directory, "directory not found.");
    if (entries->empty()) fatal_error_at(directory, "no image file name.");
    const NameOrder less = listing_order(name_file);
    if (!less) fatal_error_at(name_file.substr(1), "unknown sorting option.");
    std::vector<std::string> names = *entries;
    std::stable_sort(names.begin(), names.end(), [less](const std::string& a, const std::string& b) {
        return less(a, b);
    });
    return names;
}

uint32_t read_limited(const char* text, uint32_t limit, const char* message) {
    const auto value = scan_unsigned(text);
    if (!value || *value > limit) fatal_error_at(text, message);
    return *value;
}

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 6)
        fatal_error_at("usage", "anim_assemble directory nameFile delayTime repeatCount GIF");
    CommandLine command;
    command.directory = argv[1];
    command.name_file = argv[2];
    command.delay = read_limited(argv[3], 65535, "bad delay time.");
    command.repeat = read_limited(argv[4], 65536, "bad repeat count.");
    command.output = argv[5];
    return command;
}

// Up to 256 entries of red, green and blue bytes, in file order.
using TableBytes = std::vector<uint8_t>;

// Scales a file table to 8 bits (a table beyond its declared resolution is taken as 8-bit).
TableBytes scaled_table(GifStream& stream, int bits, int cr) {
    const GifPalette palette = gif_read_color_table(stream, bits - 1, cr, 255);
    TableBytes table(3u << bits);
    for (size_t i = 0; i < table.size() / 3; ++i) {
        table[3 * i] = uint8_t(palette.red[i]);
        table[3 * i + 1] = uint8_t(palette.green[i]);
        table[3 * i + 2] = uint8_t(palette.blue[i]);
    }
    return table;
}

// The grey ramp of 2^bits entries for a file without a global table.
TableBytes grey_ramp(int bits) {
    const uint32_t top = (1u << bits) - 1;
    TableBytes table;
    for (uint32_t k = 0; k <= top; ++k)
        table.insert(table.end(), 3, uint8_t((2 * 255 * k + top) / (2 * top)));
    return table;
}

void skip(GifStream& stream, size_t count) {
    for (size_t i = 0; i < count; ++i) stream.byte();
}

// One input GIF, opened as directory/name, after its screen descriptor: the streams for its
// blocks (an end of file is "unexpected end of file.") and its tables ("colormap read
// error."), its colour resolution and table bits, and its global table scaled to 8 bits (or
// the grey ramp) when asked for (else the table is skipped).
class GifInput {
public:
    GifInput(const std::string& directory, const std::string& name, bool want_table)
        : path_(directory + "/" + name), file_(InputFile::path(path_)),
          blocks_(file_.stream(), path_ + " : unexpected end of file."),
          tables_(file_.stream(), path_ + " : colormap read error.") {
        if (!file_.is_open()) fail("GIF file not found.");
        uint8_t signature[6];
        for (uint8_t& b : signature) b = blocks_.byte();
        if (!gif_signature_ok(signature)) fail("not a GIF file.");
        skip(blocks_, 4);
        const uint8_t flags = blocks_.byte();
        skip(blocks_, 2);
        cr_ = ((flags >> 4) & 7) + 1;
        bits_ = (flags & 7) + 1;
        if (!(flags & 0x80)) global_ = grey_ramp(bits_);
        else if (want_table) global_ = scaled_table(tables_, bits_, cr_);
        else skip(tables_, 3u << bits_);
    }

    [[noreturn]] void fail(const char* message) const { fatal_error_at(path_, message); }
    GifStream& blocks() { return blocks_; }
    GifStream& tables() { return tables_; }
    int cr() const { return cr_; }
    int bits() const { return bits_; }
    const TableBytes& global() const { return global_; }

private:
    std::string path_;
    InputFile file_;
    GifStream blocks_;
    GifStream tables_;
    int cr_ = 8;
    int bits_ = 1;
    TableBytes global_;
};

// What the first pass finds over all images: the largest size, the joint table bits and
// whether one table serves every image.
struct JointState {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    bool shared = true;
    TableBytes table;
};

// The table bits of an image: its local table's, else its file's table bits.
int image_bits(const GifInput& in, uint8_t packed) {
    return (packed & 0x80) ? (packed & 7) + 1 : in.bits();
}

// Skips an extension block after its introducer: the label and its sub-blocks.
void skip_extension(GifStream& stream) {
    stream.byte();
    skip_sub_blocks(stream);
}

// Reads blocks up to the next image separator (true; the image's left and top are skipped)
// or the trailer (false); extensions are skipped.
bool next_image(GifInput& in) {
    for (;;) {
        const uint8_t introducer = in.blocks().byte();
        if (introducer == ';') return false;
        if (introducer == '!') {
            skip_extension(in.blocks());
            continue;
        }
        if (introducer != ',') in.fail("unknown extension introducer.");
        skip(in.blocks(), 4);
        return true;
    }
}

// First pass over one file: sizes, table bits and the table comparison.
void survey_file(const std::string& directory, const std::string& name, JointState& joint) {
    GifInput in(directory, name, joint.shared);
    while (next_image(in)) {
        joint.width = std::max<int32_t>(joint.width, in.blocks().le16());
        joint.height = std::max<int32_t>(joint.height, in.blocks().le16());
        const uint8_t packed = in.blocks().byte();
        const int n = image_bits(in, packed);
        if (joint.shared) {
            const TableBytes table = (packed & 0x80)
                                         ? scaled_table(in.tables(), n, in.cr())
                                         : in.global();
            if (joint.bits == 0) joint.table = table;
            else if (joint.bits != n || table != joint.table) joint.shared = false;
        } else if (packed & 0x80) {
            skip(in.tables(), 3u << n);
        }
        joint.bits = std::max(joint.bits, n);
        in.blocks().byte();  // LZW code size
        skip_sub_blocks(in.blocks());
    }
}

void put_le16(OutputFile& out, uint32_t value) {
    out.put(static_cast<uint8_t>(value));
    out.put(static_cast<uint8_t>(value >> 8));
}

void write_header(OutputFile& out, const CommandLine& command, const JointState& joint) {
    out.write(command.delay == 0 && command.repeat == 0 ? "GIF87a" : "GIF89a", 6);
    put_le16(out, uint32_t(joint.width));
    put_le16(out, uint32_t(joint.height));
    // Without any image there is no table to declare: no global table, size code 0.
    const bool global = joint.shared && joint.bits > 0;
    out.put(static_cast<uint8_t>((global ? 0xF0 : 0x70) | std::max(joint.bits - 1, 0)));
    out.put(0);
    out.put(0);
    if (global) out.write(joint.table);
    if (command.repeat != 0) {
        out.write("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put_le16(out, command.repeat & 0xFFFF);
        out.put(0);
    }
}

// Copies the code size byte and the data sub-blocks up to and including the zero-size one.
void copy_image_data(GifStream& stream, OutputFile& out) {
    out.put(stream.byte());
    uint8_t size = 0;
    do {
        size = stream.byte();
        out.put(size);
        for (uint8_t i = 0; i < size; ++i) out.put(stream.byte());
    } while (size != 0);
}

// Second pass over one file: every image centred, with its table, and its delay block.
void copy_file(const std::string& directory, const std::string& name, const JointState& joint,
               const CommandLine& command, OutputFile& out) {
    GifInput in(directory, name, !joint.shared);
    while (next_image(in)) {
        const int32_t width = in.blocks().le16(), height = in.blocks().le16();
        if (width > joint.width || height > joint.height) in.fail("bad image size.");
        out.put(',');
        put_le16(out, uint32_t((joint.width - width) / 2));
        put_le16(out, uint32_t((joint.height - height) / 2));
        put_le16(out, uint32_t(width));
        put_le16(out, uint32_t(height));
        const uint8_t packed = in.blocks().byte();
        const int n = image_bits(in, packed);
        if (n > joint.bits) in.fail("bad bits per sample.");
        if (joint.shared) {
            if (packed & 0x80) skip(in.tables(), 3u << n);
            out.put(packed & 0x5F);
        } else if (packed & 0x80) {
            out.put(packed);
            out.write(scaled_table(in.tables(), n, in.cr()));
        } else {
            // The file's table at its own size: the size code follows it.
            out.put(static_cast<uint8_t>(0x80 | (packed & 0x58) | (n - 1)));
            out.write(in.global());
        }
        copy_image_data(in.blocks(), out);
        if (command.delay != 0) {
            out.write("\x21\xF9\x04\x00", 4);
            put_le16(out, command.delay);
            out.put(0);
            out.put(0);
        }
    }
}

int assemble(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    const std::vector<std::string> names = read_name_list(command.directory, command.name_file);
    JointState joint;
    for (const std::string& name : names) survey_file(command.directory, name, joint);

    const std::string stored = command.output + " : file not stored.";
    OutputFile out = command.output[0] == '-'
                         ? OutputFile::standard_output(stored)
                         : OutputFile(command.output, command.output + " : file not open.");
    out.set_failure_message(stored);
    write_header(out, command, joint);
    for (const std::string& name : names) copy_file(command.directory, name, joint, command, out);
    out.put(';');
    out.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Memory is only held for the name list: its message names the directory.
    const std::string message =
        std::string(argc > 1 ? argv[1] : "") + " : name array memory allocation error.";
    return run_with_allocation_message(assemble, argc, argv, message.c_str());
}
