/*
 * Ranks counts larger first by comparison, since an unsigned difference could wrap.
 */
#include "cluster_root.h"

int compare_hole_count(uint64_t count_a, uint64_t count_b) {
    if (count_a == count_b) return 0;
    return count_a > count_b ? -1 : 1;
}
