// The points whose convex hull is the hull of every voxel of a value, for each selected value
// of a labelled slice stack, gathered in one pass over the stack.
//
// Voxel (column c, row r, slice s) is the cube [c, c+1] x [r, r+1] x [s, s+1] in voxel-edge
// coordinates; plane B lies between slice B-1 and slice B (plane 0 below the first slice,
// plane `count` above the last). Along a column of voxels a run of one value is spanned by its
// bottom and top faces, which lie in the planes where the value starts and ends, so only those
// planes note the value. In each plane the hull of the noted unit squares is spanned by the
// left edge of the leftmost and the right edge of the rightmost square of every row; two
// convex chains per plane keep just the corners of that 2-D hull (the left chain from the
// first row down, the right chain read back from the last row up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LabelPoint {
    int32_t x, y, z;
};

// A point of a plane's convex chain.
struct ChainPoint {
    int32_t x, y;
};

// Appends n to a convex chain, first dropping the last points while they would not keep the
// chain strictly convex (collinear and repeated points go too): the last point A goes while
// (xA - xn)(yB - yn) - (yA - yn)(xB - xn) <= 0, B being the point before it. A chain of
// mirrored x (-x) keeps the corners of the other side.
void push_chain(std::vector<ChainPoint>& chain, ChainPoint n);

// The points of one value, plane after plane.
using LabelPointList = std::vector<LabelPoint>;

class LabelHullPoints {
public:
    static constexpr int kValues = 65536;

    // Reads the stack (read_slice_list with the directory and name-file arguments, each slice
    // with read_slice_padded into the largest slice size, zero-filled) and gathers the points
    // of every value that the range list (0..65535) selects. Failed allocations end the
    // program with "memory allocation error."; the slice list, range list and slice reader end
    // it with their own messages.
    LabelHullPoints(const std::string& directory, const std::string& name_file,
                    const std::string& range_list);
    LabelHullPoints(LabelHullPoints&&) = default;

    // The number of points of value v, and the largest over all values.
    uint64_t count(uint32_t v) const { return points_[v].size(); }
    uint64_t largest_count() const { return largest_; }

    // The points of value v, plane after plane: in each plane the left chain from its first
    // point, then the right chain from its last point back.
    const LabelPointList& points(uint32_t v) const { return points_[v]; }

    // Writes the points of value v into the three arrays (room for count(v) each), releases
    // them and returns their number.
    uint64_t label_points(uint32_t v, int32_t* x, int32_t* y, int32_t* z);

private:
    std::vector<LabelPointList> points_;
    uint64_t largest_ = 0;
};

// Gathers the points of a stack's selected values (the constructor above).
LabelHullPoints collect_label_points(const std::string& directory, const std::string& name_file,
                                     const std::string& range_list);
