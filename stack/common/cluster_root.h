// The union-find table of the cluster labelling programs (3-D stacks and 2-D images) and the
// two comparators with which they rank what they found, larger first.
//
// A cluster parent table is indexed by provisional label. A root's entry is minus the number
// of voxels (or pixels) of its set; any other entry is the label's parent, 1 or more. Label 0
// is the background: always a root, its entry counts the background voxels. The entries are
// signed integers of the table's own width (int32_t or int64_t; the stack programs use 64
// bits so that no set or background of 2^31 voxels or more can wrap).
#pragma once

#include <cstdint>

// Returns the root of `label` in `parent` (the label itself when its entry is negative or
// the label is 0) and points every label met on the way straight at the root. Iterative, so
// chains of any length are fine; the caller guarantees that every parent entry is a label of
// the table.
template <class Entry>
inline uint32_t cluster_find_root(Entry* parent, uint32_t label) {
    uint32_t root = label;
    while (root != 0 && parent[root] >= 0) root = static_cast<uint32_t>(parent[root]);
    while (label != root) {
        const uint32_t next = static_cast<uint32_t>(parent[label]);
        parent[label] = static_cast<Entry>(root);
        label = next;
    }
    return root;
}

// Orders two root labels by their entries as signed integers: 0 when equal, -1 when the
// entry of `root_a` is smaller (its set is larger), 1 otherwise. Sorting records by their
// root labels with it puts the larger sets first.
template <class Entry>
inline int compare_cluster_size(const Entry* parent, uint32_t root_a, uint32_t root_b) {
    const Entry a = parent[root_a], b = parent[root_b];
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

// Orders two unsigned counts: 0 when equal, -1 when the first is larger, 1 otherwise, so that
// records sorted by their count come larger first (the holes of a stack, the clusters of an
// image labelled with a link table).
int compare_hole_count(uint64_t count_a, uint64_t count_b);
