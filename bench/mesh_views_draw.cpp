// The drawing step of mesh_vista alone: the facets of one STL drawn into a view frame per
// frame, by the main thread with the unlocked raster (solo) and by T threads through the locked
// raster (threaded), facet i on thread i mod T, as the builds draw them. Prints the best
// milliseconds per frame of each and the speed-up over solo; checks that every thread count
// gives the solo frame.
//
//     mesh_views_draw STL size frames threads...
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mesh/common/scaled_mesh_reader.h"
#include "render/view_frame.h"
#include "views/common/face_sweep.h"

namespace {

WorldPoint vertex(const FacetRecord& f, int k) {
    const float* v = &f.x1 + 3 * k;
    return {v[0], v[1], v[2]};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best seconds per frame over `frames` views stepping the azimuth, and the last frame's planes.
double draw_frames(ViewFrame& frame, const FacetArray& facets, int frames, size_t threads) {
    double best = 1e30;
    for (int k = 0; k < frames; ++k) {
        view_frame_begin(frame, 10.0 * k, 30.0, 255, 255, 255);
        const auto start = std::chrono::steady_clock::now();
        if (threads == 0) {
            for (const FacetRecord& f : facets)
                view_frame_triangle_unlocked(frame, vertex(f, 0), vertex(f, 1), vertex(f, 2),
                                             f.red, f.green, f.blue);
        } else {
            run_frame_threads(threads, [&](size_t t) {
                for (size_t i = t; i < facets.size(); i += threads) {
                    const FacetRecord& f = facets[i];
                    view_frame_triangle(frame, vertex(f, 0), vertex(f, 1), vertex(f, 2), f.red,
                                        f.green, f.blue);
                }
            });
        }
        best = std::min(best, seconds_since(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage : mesh_views_draw STL size frames threads...\n");
        return 1;
    }
    FacetArray facets;
    MeshBox box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    stl_file_read(argv[1], ReadSettings{}, facets, box);
    const int size = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    auto frame = view_frame_new(size, box.min[0], box.min[1], box.min[2], box.max[0],
                                box.max[1], box.max[2]);
    if (!frame) return 1;
    const double solo = draw_frames(*frame, facets, frames, 0);
    const std::vector<float> reference = frame->depth.samples();
    std::printf("drawing %zu facets at %d x %d, best of %d frames:\n", facets.size(), size, size,
                frames);
    std::printf("  solo (unlocked)   %8.2f ms\n", solo * 1e3);
    for (int a = 4; a < argc; ++a) {
        const size_t threads = size_t(std::atoi(argv[a]));
        const double t = draw_frames(*frame, facets, frames, threads);
        const bool same = frame->depth.samples() == reference;
        std::printf("  %2zu threads (locked) %7.2f ms  %5.2fx solo%s\n", threads, t * 1e3,
                    solo / t, same ? "" : "  (frame differs)");
    }
    return 0;
}
