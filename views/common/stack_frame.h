// The view frame of a slice stack's whole world box.
#pragma once

#include <algorithm>
#include <cstdint>

#include "error/error.h"
#include "views/common/bev_settings.h"

// make(size, minimum x, y, z, maximum x, y, z) for the world box of X x Y x Z voxels of the
// settings' units, from (min(0, X ux), ...) to (max(0, X ux), ...), a negative unit mirroring
// its axis about 0; "BEV memory allocation error." when no frame results.
template <class Make>
auto make_stack_frame(const BevViewSettings& settings, int64_t X, int64_t Y, int64_t Z,
                      Make make) {
    const BevTriple& u = settings.unit;
    const double ex = double(X) * u.x, ey = double(Y) * u.y, ez = double(Z) * u.z;
    auto frame = make(settings.size, std::min(0.0, ex), std::min(0.0, ey), std::min(0.0, ez),
                      std::max(0.0, ex), std::max(0.0, ey), std::max(0.0, ez));
    if (!frame) fatal_error("BEV memory allocation error.");
    return frame;
}
