// Argument readers shared by the reconstruction programs. Each reads its text leniently
// (text/numbers.h) and ends the program with the programs' common message when the value is
// out of range or not a finite number; the programs call them in their own order.
#pragma once

#include "tomogram.h"

// The detector pitch dr: > 0, else "bad detector interval.".
double read_detector_interval(const char* text);

// The axis offset base r0/dr_base and step r0/dr_step in detector pitches: finite numbers,
// else "bad axis offset base." and "bad axis offset step.".
double read_axis_offset_base(const char* text);
double read_axis_offset_step(const char* text);

// The start angle t0 in degrees: a finite number, else "bad start angle.".
double read_start_angle(const char* text);

// Bits per sample of the slices: 1 .. 16, else "bad bit per sample (BPS).".
void read_slice_bits(const char* text, SliceScale& scale);

// The CT-value base f0 and step df: a step > 0 ("bad CT-value step.") and a finite base
// ("bad CT-value base."). Keeps the texts for the description.
void read_slice_scale(const char* base_text, const char* step_text, SliceScale& scale);

// Degrees to radians, as the engine takes the start angle.
double radians(double degrees);
