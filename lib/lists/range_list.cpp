/*
 * Scans the text of a range list once from left to right and hands over each item as soon as it is
 * read. for_each_range_item holds the grammar, and parse_range_list passes it a callback that
 * marks flags. Items before a malformed one have therefore already reached the callback when the
 * program ends.
 */
#include "lists/range_list.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "error/error.h"

namespace {

[[noreturn]] void bad_list() { fatal_error("bad range list."); }

// Reads the number at text[at...] (at least one digit), failing as soon as it exceeds max.
size_t read_number(std::string_view text, size_t& at, size_t max) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') bad_list();
    size_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        size_t digit = static_cast<size_t>(text[at] - '0');
        if (n > (max - digit) / 10) bad_list();
        n = 10 * n + digit;
        ++at;
    }
    return n;
}

bool item_ends(std::string_view text, size_t at) { return at == text.size() || text[at] == ','; }

}  // namespace

void for_each_range_item(std::string_view text, size_t max,
                         const std::function<void(size_t, size_t)>& item) {
    size_t at = 0;
    for (;;) {
        while (at < text.size() && text[at] == ',') ++at;
        if (at == text.size()) return;
        // These bounds serve the forms that leave a number out: "-" keeps both, and "-7" replaces
        // only last.
        size_t first = 0, last = max;
        if (text[at] == '-') {
            ++at;
            if (!item_ends(text, at)) last = read_number(text, at, max);
        } else {
            first = read_number(text, at, max);
            last = first;
            if (!item_ends(text, at)) {
                if (text[at] != '-') bad_list();
                ++at;
                // An open end such as "5-" keeps max as its last value.
                last = max;
                if (!item_ends(text, at)) {
                    last = read_number(text, at, max);
                    if (last < first) bad_list();
                }
            }
        }
        // Catches what follows a complete item, such as the second dash of "1-2-3".
        if (!item_ends(text, at)) bad_list();
        item(first, last);
    }
}

void parse_range_list(std::string_view text, size_t max, RangeFlags& flags) {
    if (max == SIZE_MAX) bad_list();  // no table of max + 1 bytes
    try {
        flags.assign(max + 1, 0);
    } catch (const std::bad_alloc&) {
        fatal_error("bad range list.");
    } catch (const std::length_error&) {
        fatal_error("bad range list.");
    }
    for_each_range_item(text, max, [&](size_t first, size_t last) {
        // The end is one past last because last belongs to the range; overlapping items such as
        // "2-4,3" just set a byte again.
        std::fill(flags.begin() + first, flags.begin() + last + 1, uint8_t{1});
    });
}
