// The page of the PostScript programs: its size from the arguments (default A4 portrait,
// 596 x 842 points) and the drawing centred on it.
#pragma once

#include <cstdlib>

struct PageLayout {
    double x1, y1, x2, y2;  // the drawing rectangle in points
};

// A page dimension argument: "-" alone is the drawing's own extent, "-N" is N points, any
// other text N is N inches.
inline double page_dimension(const char* text, double extent) {
    if (text[0] == '-') return text[1] == '\0' ? extent : std::strtod(text + 1, nullptr);
    return std::strtod(text, nullptr) * 72;
}

// Centres a drawing of ew x eh points on the page; `dimensions` are the width and height
// arguments, or null for the default page.
inline PageLayout centred_drawing(double ew, double eh, char** dimensions) {
    const double pw = dimensions ? page_dimension(dimensions[0], ew) : 596;
    const double ph = dimensions ? page_dimension(dimensions[1], eh) : 842;
    return {(pw - ew) / 2, (ph - eh) / 2, (pw + ew) / 2, (ph + eh) / 2};
}
