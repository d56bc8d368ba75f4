// anim_palette_edit: prints the global colour table of a GIF as text (index, red, green, blue
// as 8-bit values), or writes a copy of the GIF whose global table is changed by the rules of
// a colour rule file. Only the table's bytes change: every byte after it (images,
// extensions, trailer and whatever follows) is copied unchanged.
//
// Table bytes are values of the file's colour resolution cr: printed as trunc(b * Q + 0.5)
// and stored as trunc(v / Q + 0.5) with Q = 255 / (2^cr - 1). A table holding a byte above
// 2^cr - 1 does not follow its declared resolution (common encoders declare cr = 1 and write
// 8-bit colours): its bytes are taken as 8-bit values both ways. Entries no rule names keep
// their bytes; rules for indices beyond the table have no effect. The copy goes through a
// temporary file renamed at the end, so an output that names the input never destroys it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "color_rules.h"
#include "error/error.h"
#include "gif/gif_read.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

namespace {

// The header and the global table of the input, and the scale of its table bytes.
struct GifHead {
    std::array<uint8_t, 13> header{};
    std::vector<uint8_t> table;
    uint32_t top = 255;  // the largest value of a table byte: 2^cr - 1, or 255 (see above)

    size_t entries() const { return table.size() / 3; }
    // trunc(b * 255 / top + 0.5) and trunc(v * top / 255 + 0.5), in exact integer arithmetic.
    uint32_t to_8bit(uint8_t b) const { return (2 * 255 * uint32_t(b) + top) / (2 * top); }
    uint8_t from_8bit(uint32_t v) const { return uint8_t((2 * top * v + 255) / (2 * 255)); }
};

GifHead read_head(std::FILE* file) {
    GifHead head;
    const auto& h = head.header;
    if (std::fread(head.header.data(), 1, 13, file) != 13 || !gif_signature_ok(h.data()))
        fatal_error("not a GIF file.");
    if (!(h[10] & 0x80)) fatal_error("no global colormap.");
    head.table.resize(3u << ((h[10] & 7) + 1));
    if (std::fread(head.table.data(), 1, head.table.size(), file) != head.table.size())
        fatal_error("global colormap read error.");
    const uint32_t declared = (1u << (((h[10] >> 4) & 7) + 1)) - 1;
    uint32_t largest = 0;
    for (uint8_t b : head.table) largest = std::max<uint32_t>(largest, b);
    head.top = largest > declared ? 255 : declared;
    return head;
}

void print_table(const GifHead& head) {
    for (size_t i = 0; i < head.entries(); ++i)
        std::printf("%d\t%d\t%d\t%d\n", int(i), int(head.to_8bit(head.table[3 * i])),
                    int(head.to_8bit(head.table[3 * i + 1])),
                    int(head.to_8bit(head.table[3 * i + 2])));
}

// Applies the rules in file order to the entries of the table they reach.
void apply_rules(const std::vector<ColorRule>& rules, GifHead& head) {
    const uint32_t last_entry = uint32_t(head.entries()) - 1;
    for (const ColorRule& rule : rules)
        for (uint32_t i = rule.first; i <= rule.last && i <= last_entry; ++i) {
            head.table[3 * i] = head.from_8bit(rule.red);
            head.table[3 * i + 1] = head.from_8bit(rule.green);
            head.table[3 * i + 2] = head.from_8bit(rule.blue);
        }
}

// The header, the changed table and every byte after the input's table.
void write_copy(const std::string& path, const GifHead& head, std::FILE* in) {
    OutputFile out = path[0] == '-' ? OutputFile::standard_output("data write error.")
                                    : OutputFile(path, "GIF file not stored.");
    out.set_failure_message("data write error.");
    std::vector<uint8_t> start(head.header.begin(), head.header.end());
    start.insert(start.end(), head.table.begin(), head.table.end());
    out.write(start);
    std::vector<uint8_t> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        out.write(buffer.data(), n);
    out.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4)
        fatal_error("usage : anim_palette_edit GIF\n        anim_palette_edit GIF CM_RGB GIF");
    const std::string gif = argv[1];
    InputFile input(gif);
    if (!input.is_open()) fatal_error("GIF file not found.");
    GifHead head = read_head(input.stream());
    if (argc == 2) {
        print_table(head);
        return 0;
    }
    const std::string rules_path = argv[2];
    if (input.is_stdin() && rules_path[0] == '-') fatal_error("file read confliction.");
    apply_rules(read_color_rules(rules_path, 255, "no colormap file."), head);
    write_copy(argv[3], head, input.stream());
    return 0;
}
