// The union-find root search and the rank comparators of the cluster labelling programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cluster_root.h"

namespace {

template <class Entry>
void check_long_chain() {
    // 1 <- 2 <- ... <- n: a chain far longer than any recursion could follow.
    const uint32_t n = 3000000;
    std::vector<Entry> parent(n + 1);
    parent[0] = -5;
    parent[1] = -static_cast<Entry>(n);
    for (uint32_t l = 2; l <= n; ++l) parent[l] = static_cast<Entry>(l - 1);
    EXPECT_EQ(cluster_find_root(parent.data(), n), 1u);
    // Every label met on the way now points straight at the root; the root keeps its size.
    for (uint32_t l = 2; l <= n; ++l) ASSERT_EQ(parent[l], 1) << l;
    EXPECT_EQ(parent[1], -static_cast<Entry>(n));
    EXPECT_EQ(cluster_find_root(parent.data(), 1), 1u);
    EXPECT_EQ(cluster_find_root(parent.data(), 0), 0u);
    EXPECT_EQ(parent[0], -5);
}

TEST(ClusterFindRoot, LongChainsAreFollowedAndCompressed) {
    check_long_chain<int32_t>();
    check_long_chain<int64_t>();
}

TEST(ClusterFindRoot, OnlyThePathIsChanged) {
    // Two trees: 1 <- 2 <- 3 and 4 <- 5; 6 <- 3 hangs off the path.
    std::vector<int64_t> parent = {0, -4, 1, 2, -2, 4, 3};
    EXPECT_EQ(cluster_find_root(parent.data(), 6), 1u);
    EXPECT_EQ(parent, (std::vector<int64_t>{0, -4, 1, 1, -2, 4, 1}));
    EXPECT_EQ(cluster_find_root(parent.data(), 5), 4u);
    // A background of 2^31 voxels or more, held in 64 bits.
    parent[0] = -(int64_t(1) << 33);
    EXPECT_EQ(cluster_find_root(parent.data(), 0), 0u);
}

TEST(CompareClusterSize, LargerSetsFirst) {
    const std::vector<int32_t> parent = {0, -3, 1, -7, -3, -(int32_t(1) << 30)};
    EXPECT_EQ(compare_cluster_size(parent.data(), 3, 1), -1);
    EXPECT_EQ(compare_cluster_size(parent.data(), 1, 3), 1);
    EXPECT_EQ(compare_cluster_size(parent.data(), 1, 4), 0);
    std::vector<uint32_t> roots = {1, 3, 4, 5};
    std::stable_sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) {
        return compare_cluster_size(parent.data(), a, b) < 0;
    });
    EXPECT_EQ(roots, (std::vector<uint32_t>{5, 3, 1, 4}));
}

TEST(CompareHoleCount, LargerCountsFirstAsUnsigned) {
    EXPECT_EQ(compare_hole_count(5, 5), 0);
    EXPECT_EQ(compare_hole_count(6, 5), -1);
    EXPECT_EQ(compare_hole_count(5, 6), 1);
    EXPECT_EQ(compare_hole_count(uint64_t(1) << 32, 4294967295u), -1);
    EXPECT_EQ(compare_hole_count(0x80000000u, 1), -1);
}

}  // namespace
