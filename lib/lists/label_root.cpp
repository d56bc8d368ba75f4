/*
 * Walks the parent chain twice: once to find the root, once to shorten the chain.
 */
#include "lists/label_root.h"

uint32_t label_find_root(uint32_t* parent, uint32_t label) {
    uint32_t root = label;
    while (parent[root] != 0) root = parent[root];
    while (label != root) {
        uint32_t next = parent[label];
        parent[label] = root;
        label = next;
    }
    return root;
}
