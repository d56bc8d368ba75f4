#include "row_bands.h"

#include <algorithm>

#include "platform/worker_pool.h"

namespace {

// Bands of about this many samples keep every thread busy without costing much to hand out.
constexpr uint64_t kBandSamples = 1 << 16;

}  // namespace

void for_row_bands(int32_t rows, uint64_t row_samples,
                   const std::function<void(int32_t, int32_t)>& body) {
    if (rows <= 0) return;
    const uint64_t total = uint64_t(rows) * std::max<uint64_t>(row_samples, 1);
    if (total <= 4 * kBandSamples) {
        body(0, rows);
        return;
    }
    const int32_t band = int32_t(std::clamp<uint64_t>(kBandSamples / std::max<uint64_t>(row_samples, 1),
                                                      1, uint64_t(rows)));
    const int64_t bands = (int64_t(rows) + band - 1) / band;
    static WorkerPool pool;  // started once, for every loop of the run
    pool.run(bands, [&](int64_t b, unsigned) {
        const int32_t first = int32_t(b * band);
        body(first, std::min<int32_t>(rows, first + band));
    });
}
