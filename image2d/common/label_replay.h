// The row buffer of the 2-D labelling scans and the replay of a scan's label creation.
//
// A labelling scan visits the pixels row by row from the top, each row from the left, and
// keeps one row of labels: cell 0 stands for the column left of the image and does not change
// during a pass, cell x + 1 for column x. When column x of row y is visited, cell x + 1 still
// holds what was stored for the pixel above (before row 0: the value that stands for the row
// above the image) and cell x what was just stored for the pixel to the left; storing the
// pixel's own label into cell x + 1 completes the step. Each pixel so meets its upper and its
// left neighbour, which gives 4-connectivity.
//
// A scan creates a new label exactly at the labelled pixels whose upper and left cells are
// both 0. A later pass that stores final labels instead can therefore give every labelled
// pixel its final label without a label image: the label above when it is not 0, else the
// label to the left when it is not 0, else the final label of the next label in creation
// order (LabelReplay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LabelRow {
public:
    // width + 1 cells; ends the program with `failure` through fatal_error when they cannot
    // be held.
    LabelRow(int32_t width, const char* failure);

    // Sets every cell, cell 0 included, to `label`.
    void fill(uint32_t label);
    uint32_t above(int32_t x) const { return cells_[static_cast<size_t>(x) + 1]; }
    uint32_t left(int32_t x) const { return cells_[static_cast<size_t>(x)]; }
    void store(int32_t x, uint32_t label) { cells_[static_cast<size_t>(x) + 1] = label; }

private:
    std::vector<uint32_t> cells_;
};

// Hands out final labels in the creation order of a finished scan. `final_label` is indexed
// by provisional label and holds `labels` entries; `first` is the first label the scan
// created. A replay that asks for more labels than the scan created (which a faithful replay
// never does) keeps getting the last entry rather than reading past the table.
class LabelReplay {
public:
    LabelReplay(const uint32_t* final_label, uint32_t labels, uint32_t first)
        : final_(final_label), last_(labels - 1), next_(first) {}

    // The final label of the labelled pixel in column x (above, else left, else the next
    // created label's final label), stored into the row and returned. The caller stores 0 (or
    // its own value) for the pixels it does not label.
    uint32_t take(LabelRow& row, int32_t x) {
        uint32_t label = row.above(x);
        if (label == 0) label = row.left(x);
        if (label == 0) label = next_created();
        row.store(x, label);
        return label;
    }

    // The final label of the next created label, for callers with their own rules for the
    // pixels that do not create one.
    uint32_t next_created() {
        const uint32_t label = final_[next_ < last_ ? next_ : last_];
        ++next_;
        return label;
    }

private:
    const uint32_t* final_;
    uint32_t last_;
    uint32_t next_;
};
