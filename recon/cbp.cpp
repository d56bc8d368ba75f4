// The process-wide engine of the build named by CBP_BUILD (compiled once per build).
#include "cbp.h"

#include <memory>

namespace {

std::unique_ptr<CbpEngine<CbpBuild>>& engine() {
    static std::unique_ptr<CbpEngine<CbpBuild>> the_engine;
    return the_engine;
}

}  // namespace

CbpSample* const* cbp_init(int32_t width, int32_t count) {
    engine() = CbpEngine<CbpBuild>::create(width, count);
    return engine() ? engine()->projection_rows() : nullptr;
}

CbpSample* const* cbp_run(double dr, double axis_offset, double start_angle) {
    return engine()->run(dr, axis_offset, start_angle);
}

int cbp_worker(int32_t t) { return engine()->worker(t); }

void cbp_free() { engine().reset(); }
