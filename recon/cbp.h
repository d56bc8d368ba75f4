// The process-wide back projection engine of one build, as the reconstruction programs use
// it. Each program is compiled with CBP_BUILD naming one build of cbp_engine.h (the engine
// library of that build sets it) and behaves as that build:
//   rows = cbp_init(W, N);              once; null when memory runs out (the caller reports)
//   fill rows[j][x], then image = cbp_run(dr, b, t0);   once per slice
//   cbp_free();                         at the end
// The image rows belong to the engine and stay valid until the next cbp_run or cbp_free.
#pragma once

#include <cstdint>

#include "cbp_engine.h"

#ifndef CBP_BUILD
#error "CBP_BUILD must name the engine build (link one of the recon_engine_* libraries)"
#endif

using CbpBuild = CBP_BUILD;
using CbpSample = CbpBuild::Sample;

// Sets the engine up for W detector cells and N projections: the N projection rows of W
// values, or null when memory runs out. Threaded builds read CBP_THREADS here and end the
// program on a bad value.
CbpSample* const* cbp_init(int32_t width, int32_t count);

// Reconstructs one slice from the filled projection rows: detector pitch dr, axis offset b in
// cells (r0/dr), start angle t0 in radians. W row pointers of W values.
CbpSample* const* cbp_run(double dr, double axis_offset, double start_angle);

// The body of thread t of a run; started by cbp_run (threaded builds only).
int cbp_worker(int32_t t);

// Releases the engine; only cbp_init may follow.
void cbp_free();
