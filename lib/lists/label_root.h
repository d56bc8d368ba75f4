// The root search of the union-find structure with which the labelling programs merge the
// provisional labels of a row-by-row scan.
#pragma once

#include <cstdint>

// `parent` is indexed by label: 0 marks a root, any other entry is the label's parent (label 0
// is never a real label). Returns the root of `label` (the label itself when its entry is 0)
// and points every label met on the way, up to but excluding the root, straight at the root.
// Iterative: chains of any length are fine. The caller guarantees valid parent entries.
uint32_t label_find_root(uint32_t* parent, uint32_t label);
