// Drawing trigon lists (precomputed voxel-face triangles) into the depth raster for one view:
// per axis x, y, z the list of the face direction the view sees (the minus list when the
// axis component of the view direction is negative, the plus list when positive, none when it
// is exactly 0), each record scaled by the units into a world triangle.
#pragma once

#include <array>
#include <string>

#include "render/trigon_set.h"
#include "views/common/cmdline_view.h"

// The stack size of the set `base` (read_trigon_set_size), refused with "<name> : bad image
// size." when a side exceeds 65535, which no 16-bit trigon coordinate could reach.
TrigonSetSize read_checked_trigon_set_size(const std::string& base, bool colored);

// Coloured trigons in their colour times s = shade_level(|c|) / 255 of their face direction
// (flat), through frame_pixel_plot.
void draw_trigons_flat(const TrigonSet& lists, const std::array<double, 3>& units, double az,
                       double el, const ShadeSettings& shade);

// Coloured trigons in their stored colour, through frame_pixel_plot (shaded afterwards).
void draw_trigons_stored(const TrigonSet& lists, const std::array<double, 3>& units, double az,
                         double el);

// One-colour trigons in one grey level shade_level(|c|) per face direction, through
// grey_pixel_plot.
void draw_trigons_grey(const BinaryTrigonSet& lists, const std::array<double, 3>& units,
                       double az, double el, const ShadeSettings& shade);

// One-colour trigons into the depth only (shaded afterwards).
void draw_trigons_depth(const BinaryTrigonSet& lists, const std::array<double, 3>& units,
                        double az, double el);
