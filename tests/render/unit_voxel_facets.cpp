// Voxel facet extraction: the literal single-voxel faces, faces between neighbours, faces at
// the stack's border, and on random stacks, per list and plane, triangles that tile exactly
// the exposed faces (with their voxel values in the labelled forms).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render/voxel_facets.h"
#include "temp_dir_test.h"
#include "tiff/tiff_write.h"
#include "triangle_check.h"

namespace {

// A stack in memory: value(x, y, z), written as slices of `bits` bits.
struct Stack {
    int32_t width, height, depth;
    std::vector<uint16_t> values;
    // Values lie x fastest, then y, then z. The size_t cast makes the whole product 64-bit on
    // usual platforms, so a large stack doesn't overflow int. There is no bounds check, so callers
    // must stay inside the stack.
    uint16_t& at(int x, int y, int z) { return values[(size_t(z) * height + y) * width + x]; }
    // Reads outside the stack give 0, which is also an ordinary voxel value. A caller that must
    // tell the two apart has to test the bounds itself, as expect_exact_faces does.
    uint16_t get(int x, int y, int z) const {
        if (x < 0 || y < 0 || z < 0 || x >= width || y >= height || z >= depth) return 0;
        return values[(size_t(z) * height + y) * width + x];
    }
};

class VoxelFacetsTest : public TempDirTest {
protected:
    // Writes slice z as s<z>.tif and returns the paths in z order, so paths[z] is slice z. A
    // second call in the same test overwrites files of the same name; values must fit in `bits`.
    std::vector<std::string> write(const Stack& s, int bits = 16) {
        std::vector<std::string> paths;
        for (int z = 0; z < s.depth; ++z) {
            ImageRows rows(s.width, s.height);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) rows.at(x, y) = s.get(x, y, z);
            paths.push_back(dir_ + "/s" + std::to_string(z) + ".tif");
            write_tiff(paths.back(), s.width, s.height, bits, rows);
        }
        return paths;
    }
};

// The vector constructor zero-fills the values, so tests need to set just the voxels they care
// about.
Stack make_stack(int w, int h, int d) { return Stack{w, h, d, std::vector<uint16_t>(size_t(w) * h * d)}; }

// Keeps the triangles of one plane and drops any voxel value, leaving only the in-plane corner
// coordinates.
template <class Record>
std::vector<Tri> as_tris(const std::vector<Record>& list, int plane) {
    std::vector<Tri> out;
    for (const Record& r : list)
        if (r.plane == plane) out.push_back(Tri{{r.a0, r.b0, r.a1, r.b1, r.a2, r.b2}});
    return out;
}

TEST_F(VoxelFacetsTest, OneVoxelHasTwoTrianglesPerList) {
    Stack s = make_stack(5, 4, 3);
    s.at(2, 1, 1) = 9;
    std::vector<uint8_t> selection(65536, 0);
    // The table has one entry per 16-bit value, so a voxel is selected by using its value as the
    // index.
    selection[9] = 1;
    FacetSet lists;
    extract_binary_facets(write(s), 5, 4, 3, selection.data(), lists);
    // Lists come in pairs for x, y and z, the lower side first. The voxel at x = 2 has its faces
    // on planes 2 and 3, and y = z = 1 gives planes 1 and 2 for both other axes.
    const int planes[6] = {2, 3, 1, 2, 1, 2};
    for (int list = 0; list < 6; ++list) {
        ASSERT_EQ(lists[list].size(), 2u) << list;
        EXPECT_EQ(lists[list][0].plane, planes[list]);
        EXPECT_EQ(lists[list][1].plane, planes[list]);
    }
    // List 0 faces along x, so a is y and b is z. The voxel covers the square from (1, 1) to (2,
    // 2), cut along the diagonal from (1, 2) to (2, 1). The comparison is literal, so a change of
    // corner order or of diagonal fails here.
    const VoxelFacet& t0 = lists[0][0];
    const VoxelFacet& t1 = lists[0][1];
    EXPECT_EQ((std::array<int, 6>{t0.a0, t0.b0, t0.a1, t0.b1, t0.a2, t0.b2}),
              (std::array<int, 6>{2, 2, 1, 2, 2, 1}));
    EXPECT_EQ((std::array<int, 6>{t1.a0, t1.b0, t1.a1, t1.b1, t1.a2, t1.b2}),
              (std::array<int, 6>{1, 2, 1, 1, 2, 1}));
}

TEST_F(VoxelFacetsTest, NeighboursShareNoFaceAndBorderVoxelsGetTheirs) {
    Stack s = make_stack(2, 1, 1);  // both voxels touch every side of the stack
    s.at(0, 0, 0) = s.at(1, 0, 0) = 3;
    std::vector<uint8_t> selection(65536, 0);
    selection[3] = 1;
    FacetSet lists;
    // A face between the two voxels at x = 1 would add triangles to lists 0 and 1. Across y and z
    // the two coplanar faces must come out as one rectangle, since two triangles have to cover
    // both.
    extract_binary_facets(write(s), 2, 1, 1, selection.data(), lists);
    EXPECT_EQ(lists[0][0].plane, 0);
    EXPECT_EQ(lists[1][0].plane, 2);
    for (int list = 0; list < 6; ++list) {
        ASSERT_EQ(lists[list].size(), 2u) << list;
        // The plane's size follows the cyclic axes: lists 0 and 1 span y by z (1 by 1), lists 2
        // and 3 z by x (1 by 2), lists 4 and 5 x by y (2 by 1).
        expect_tiling(as_tris(lists[list], lists[list][0].plane), list < 2 ? 1 : list < 4 ? 1 : 2,
                      list < 2 ? 1 : list < 4 ? 2 : 1, [](int, int) { return true; });
    }
}

TEST_F(VoxelFacetsTest, NothingSelectedIsNoObject) {
    Stack s = make_stack(3, 3, 2);
    std::vector<uint8_t> selection(65536, 0);
    selection[5] = 1;
    std::vector<std::string> paths = write(s);
    FacetSet lists;
    // The extractor ends the process, so each call runs in a child process and the test itself
    // carries on. The anchors require the message to be the whole error output.
    EXPECT_EXIT(extract_binary_facets(paths, 3, 3, 2, selection.data(), lists),
                testing::ExitedWithCode(1), "^no object\\.\n$");
    LabelFacetSet labelled;
    EXPECT_EXIT(extract_label_facets(paths, 3, 3, 2, selection.data(), labelled),
                testing::ExitedWithCode(1), "^no object\\.\n$");
    // The stack has no selected voxel, so getting the size message here shows that the size check
    // comes before the no object result.
    EXPECT_EXIT(extract_binary_facets(paths, 70000, 3, 2, selection.data(), lists),
                testing::ExitedWithCode(1), "^image too large for the mask triangulator\\.\n$");
    EXPECT_EXIT(extract_label_facets(paths, 3, 40000, 2, selection.data(), labelled),
                testing::ExitedWithCode(1), "^image too large for the mask triangulator\\.\n$");
}

// For every list and plane: the triangles tile exactly the exposed faces of the selected
// voxels, by the definition (the neighbour on the list's side unselected or outside), and in
// the labelled forms each triangle carries the value of its voxel.
template <class Record>
void expect_exact_faces(const Stack& s, const std::vector<uint8_t>& selection,
                        const FacetSetOf<Record>& lists, bool labelled) {
    // The bounds are tested before the value because the selection may include 0, the value that
    // get returns outside. Without this test a border voxel would seem to have a selected
    // neighbour and lose its face.
    auto selected = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= s.width || y >= s.height || z >= s.depth) return false;
        return selection[s.get(x, y, z)] != 0;
    };
    const int sides[3] = {s.width, s.height, s.depth};
    for (int list = 0; list < 6; ++list) {
        // List 3, for example, has axis 1 and step 1: faces towards larger y, with a running along
        // z and b along x.
        const int axis = list / 2, step = list % 2 ? 1 : -1;
        const int na = sides[(axis + 1) % 3], nb = sides[(axis + 2) % 3];
        // Turns plane coordinates back into a voxel position, the inverse of the cyclic order
        // above. For axis 1, (k, a, b) becomes x = b, y = k, z = a.
        auto voxel = [&](int k, int a, int b, int* xyz) {
            xyz[axis] = k;
            xyz[(axis + 1) % 3] = a;
            xyz[(axis + 2) % 3] = b;
        };
        for (int k = 0; k < sides[axis]; ++k) {
            // Planes are numbered by voxel boundaries: voxel k has its lower face on plane k and
            // its upper face on plane k + 1.
            const int plane = list % 2 ? k + 1 : k;
            std::vector<Tri> tris;
            for (const Record& r : lists[list])
                if (r.plane == plane) {
                    Tri t{{r.a0, r.b0, r.a1, r.b1, r.a2, r.b2}};
                    // The branch is discarded at compile time for VoxelFacet, so that record type
                    // needs no value member.
                    if constexpr (!std::is_same_v<Record, VoxelFacet>) t.label = r.value;
                    tris.push_back(t);
                }
            auto exposed = [&](int a, int b) {
                int p[3], q[3];
                voxel(k, a, b, p);
                voxel(k + step, a, b, q);
                return selected(p[0], p[1], p[2]) && !selected(q[0], q[1], q[2]);
            };
            SCOPED_TRACE("list " + std::to_string(list) + " plane " + std::to_string(plane));
            // Stays empty for the binary lists, which carry no values. The lambdas hold k and
            // voxel by reference, so they may be used only within this pass of the loop.
            std::function<int32_t(int, int)> value = nullptr;
            if (labelled)
                value = [&](int a, int b) {
                    int p[3];
                    voxel(k, a, b, p);
                    return int32_t(s.get(p[0], p[1], p[2]));
                };
            expect_tiling(tris, na, nb, exposed, value);
            // A fatal assertion leaves only the function it is in, so the failure has to be
            // checked here to stop the remaining planes and lists.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST_F(VoxelFacetsTest, RandomStacksGiveExactlyTheExposedFaces) {
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 random(22);
    for (int round = 0; round < 14; ++round) {
        // The last rounds are wide: planes across x are read in batches of 32 or 64.
        Stack s = round < 12 ? make_stack(1 + int(random() % 9), 1 + int(random() % 8),
                                          1 + int(random() % 7))
                             : make_stack(70 + 30 * (round - 12), 3, 4);
        // About a quarter of the voxels are 0 and the rest 1 to 3. Value 2 stays unselected
        // throughout, which leaves holes and faces inside the stack.
        for (uint16_t& v : s.values) v = uint16_t(random() % 4 == 0 ? 0 : 1 + random() % 3);
        std::vector<uint8_t> selection(65536, 0);
        selection[1] = selection[3] = 1;
        // In these rounds 0 is selected too, so a voxel of value 0 at the border must get its face
        // although the outside also reads as 0.
        if (round % 3 == 0) selection[0] = 1;
        // Values up to 3 fit in 8 bits, so one set of files serves all three extractors.
        std::vector<std::string> paths = write(s, 8);
        SCOPED_TRACE("round " + std::to_string(round));
        FacetSet binary;
        extract_binary_facets(paths, s.width, s.height, s.depth, selection.data(), binary);
        expect_exact_faces(s, selection, binary, false);
        LabelFacetSet labelled;
        extract_label_facets(paths, s.width, s.height, s.depth, selection.data(), labelled);
        expect_exact_faces(s, selection, labelled, true);
        LabelFacetSet8 labelled8;
        extract_label_facets8(paths, s.width, s.height, s.depth, selection.data(), labelled8);
        expect_exact_faces(s, selection, labelled8, true);
        if (HasFatalFailure()) return;
    }
}

TEST_F(VoxelFacetsTest, TheFirstUnreadableSliceIsReported) {
    Stack s = make_stack(3, 2, 20);
    s.at(1, 1, 1) = 1;
    std::vector<std::string> paths = write(s);
    // Two slices are spoiled so that the choice matters: the error must name slice 9 even if slice
    // 17 is read or fails earlier.
    for (int z : {9, 17}) {
        std::FILE* f = std::fopen(paths[z].c_str(), "wb");
        std::fputs("not a tiff", f);
        std::fclose(f);
    }
    std::vector<uint8_t> selection(65536, 1);
    FacetSet lists;
    // The pattern has no leading anchor because the message holds the path, which begins with the
    // temporary directory.
    EXPECT_EXIT(extract_binary_facets(paths, 3, 2, 20, selection.data(), lists),
                testing::ExitedWithCode(1), "/s9[.]tif : ");
}

TEST_F(VoxelFacetsTest, PaddingOfSmallerSlices) {
    // Slice 1 is 1 x 1 in a 2 x 1 stack: its missing voxel is unselected for the binary
    // extractor and value 0 (selected here, inside the box) for the labelled ones.
    Stack s = make_stack(2, 1, 2);
    s.at(0, 0, 0) = s.at(1, 0, 0) = 5;
    s.at(0, 0, 1) = 5;
    std::vector<std::string> paths = write(s);
    ImageRows small(1, 1);
    small.at(0, 0) = 5;
    // Replaces the slice that write has just stored, so this must come after that call.
    write_tiff(paths[1], 1, 1, 16, small);
    std::vector<uint8_t> selection(65536, 0);
    // Selecting 0 is what separates the two extractors: only the labelled one then counts the
    // padding voxel as part of the object.
    selection[0] = selection[5] = 1;
    FacetSet binary;
    extract_binary_facets(paths, 2, 1, 2, selection.data(), binary);
    EXPECT_EQ(binary[5].size(), 4u);  // +z faces: (1, 0, 0) and (0, 0, 1)
    LabelFacetSet labelled;
    extract_label_facets(paths, 2, 1, 2, selection.data(), labelled);
    // Both voxels of slice 0 are covered from above, so these triangles all lie on plane 2. The
    // two faces there have different values and cannot be joined, which gives two triangles each.
    ASSERT_EQ(labelled[5].size(), 4u);  // (0, 0, 1) value 5 and the padding voxel value 0
    int zeros = 0;
    for (const LabelVoxelFacet& f : labelled[5]) zeros += f.value == 0;
    EXPECT_EQ(zeros, 2);
}

}  // namespace
