#include "rotated_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "error/error.h"
#include "text/numbers.h"

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr const char* kBrokenLineData = "line data in string scan error.";

// Truncates towards zero after clamping to lo..hi, so that no value (however far outside the
// frame) makes the conversion undefined; lo and hi lie just outside the range the caller uses.
int32_t clamped_int(double value, int32_t lo, int32_t hi) {
    if (!(value > lo)) return lo;  // also NaN
    if (value >= hi) return hi;
    return static_cast<int32_t>(value);
}

// A depth in Z-buffer units held inside 0..65535 and truncated (d is never NaN here).
uint16_t depth_sample(double d) {
    return static_cast<uint16_t>(std::min(std::max(d, 0.0), 65535.0));
}

struct Rotation {
    double s, c;
    explicit Rotation(double angle) : s(std::sin(angle * kDegree)), c(std::cos(angle * kDegree)) {}
};

// One output row of the warp: the pairs of neighbouring source pixels paint the spans between
// their turned positions, left to right for s >= 0 and right to left otherwise, so that of two
// spans over one column the later one is the nearer. The turned positions, depths and span
// slopes of a row are formed first, in loops without branches that the compiler vectorises.
class RowWarp {
public:
    // Only the columns first..last of each row are needed.
    RowWarp(const ViewSource& source, const Rotation& turn, int32_t width, int32_t first,
            int32_t last)
        : source_(source), turn_(turn), width_(width), first_(first), last_(last),
          centre_((width - 1) / 2.0),
          position_(static_cast<size_t>(width)), depth_(static_cast<size_t>(width)),
          slope_(static_cast<size_t>(width)) {}

    void render(int32_t row, SampleColor background, ImageRows& depth, RgbPlanes& out) {
        turn_row(source_.zbuffer->row(row));
        in_r_ = source_.frame->red.row(row);
        in_g_ = source_.frame->green.row(row);
        in_b_ = source_.frame->blue.row(row);
        d_ = depth.row(row);
        r_ = out.red.row(row);
        g_ = out.green.row(row);
        b_ = out.blue.row(row);
        std::fill(d_ + first_, d_ + last_ + 1, uint16_t{0});
        std::fill(r_ + first_, r_ + last_ + 1, static_cast<uint16_t>(background.red));
        std::fill(g_ + first_, g_ + last_ + 1, static_cast<uint16_t>(background.green));
        std::fill(b_ + first_, b_ + last_ + 1, static_cast<uint16_t>(background.blue));
        if (turn_.s >= 0) {
            for (int32_t k = 0; k + 1 < width_; ++k) pair(k);
        } else {
            for (int32_t k = width_ - 2; k >= 0; --k) pair(k);
        }
    }

private:
    // x' and d' of every pixel of the row, and the depth slope of every pair (meaningful only
    // where the pair's span is not empty).
    void turn_row(const uint16_t* zrow) {
        const double s = turn_.s, c = turn_.c, z1 = source_.z1, unit = source_.unit;
        const double half = width_ / 2.0;
        double* x = position_.data();
        double* d = depth_.data();
        for (int32_t k = 0; k < width_; ++k) {
            double z = z1 + unit * zrow[k];
            x[k] = c * (k - centre_) + half - s * z;
            d[k] = (s * (k - centre_) + c * z - z1) / unit;
        }
        double* p = slope_.data();
        for (int32_t k = 0; k + 1 < width_; ++k) p[k] = (d[k + 1] - d[k]) / (x[k + 1] - x[k]);
    }

    // Held inside -1..W and truncated: the column bounds of the spans, without a branch.
    int32_t column_of(double x) const {
        return static_cast<int32_t>(std::min(std::max(x, -1.0), static_cast<double>(width_)));
    }

    // Paints the span of pair (k, k + 1): the columns from trunc(left) up to trunc(right),
    // held inside the frame; those up to floor of the midpoint take the colour of pixel k, the
    // others that of pixel k + 1, and each the depth of the line through the two turned pixels
    // at its centre. (One loop over both halves, whose column counts vary less than theirs.)
    void pair(int32_t k) const {
        double left = position_[k], right = position_[k + 1];
        if (!(right > left)) return;
        // None of the needed columns when the span ends before the first or starts after the
        // last.
        if (right < first_ || left >= last_ + 1.0) return;
        double dk = depth_[k], slope = slope_[k];
        double mid = (left + right) / 2;
        int32_t middle = column_of(mid);
        if (middle > mid) --middle;  // floor, for the held value
        int32_t from = std::max(0, column_of(left));
        int32_t to = std::min(width_ - 1, column_of(right));
        for (int32_t j = from; j <= to; ++j) {
            int32_t source = k + (j > middle ? 1 : 0);
            d_[j] = depth_sample(dk + (j + 0.5 - left) * slope);
            r_[j] = in_r_[source];
            g_[j] = in_g_[source];
            b_[j] = in_b_[source];
        }
    }

    const ViewSource& source_;
    const Rotation& turn_;
    int32_t width_, first_, last_;
    double centre_;
    std::vector<double> position_, depth_, slope_;
    const uint16_t *in_r_ = nullptr, *in_g_ = nullptr, *in_b_ = nullptr;
    uint16_t *d_ = nullptr, *r_ = nullptr, *g_ = nullptr, *b_ = nullptr;
};

// A turned line-data point: continuous column and row, depth in Z-buffer units.
struct LinePoint {
    double x, y, d;
};

// Positions far outside the frame are held at this distance, so that clipping stays finite.
constexpr double kFar = 1e15;
double held(double v) { return std::min(kFar, std::max(-kFar, v)); }

// Draws the polylines of the line data into a turned view, testing each pixel against the
// turned surface's depth plane (which the lines never change).
class LineDrawer {
public:
    LineDrawer(const ViewSource& source, const Rotation& turn, int32_t width, int32_t height,
               const ImageRows& depth, RgbPlanes& out)
        : source_(source), turn_(turn), width_(width), height_(height), depth_(depth), out_(out) {}

    void draw_all(const std::string& text) {
        size_t at = 0;
        std::string line;
        while (next_line(text, at, line)) {
            uint64_t count;
            if (!read_header(line, count)) return;
            LinePoint previous{};
            for (uint64_t p = 0; p < count; ++p) {
                if (!next_line(text, at, line)) fatal_error(kBrokenLineData);
                LinePoint point = read_point(line);
                if (p > 0) segment(previous, point);
                previous = point;
            }
        }
    }

private:
    // The next line of `text` from `at` (without its newline), of any length.
    static bool next_line(const std::string& text, size_t& at, std::string& line) {
        if (at >= text.size()) return false;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line.assign(text, at, end - at);
        at = end + 1;
        return true;
    }

    // A header: the point count and the colour R, G, B; false when it is no header.
    bool read_header(const std::string& line, uint64_t& count) {
        const char* cursor = line.c_str();
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
        if (!(*cursor >= '0' && *cursor <= '9') && *cursor != '+' && *cursor != '-') return false;
        char* end = nullptr;
        unsigned long long n = std::strtoull(cursor, &end, 10);
        if (end == cursor) return false;
        cursor = end;
        std::optional<int32_t> r = scan_integer(cursor);
        std::optional<int32_t> g = r ? scan_integer(cursor) : std::nullopt;
        std::optional<int32_t> b = g ? scan_integer(cursor) : std::nullopt;
        if (!b) return false;
        count = n;
        color_ = {*r, *g, *b};
        return true;
    }

    // A point line of three finite numbers, turned; anything else ends the program.
    LinePoint read_point(const std::string& line) const {
        const char* cursor = line.c_str();
        double v[3];
        for (double& value : v) {
            char* end = nullptr;
            value = std::strtod(cursor, &end);
            if (end == cursor || !std::isfinite(value)) fatal_error(kBrokenLineData);
            cursor = end;
        }
        double z = source_.z1 + source_.unit * v[2];
        double dx = v[0] - width_ / 2.0;
        return {held(turn_.c * dx + width_ / 2.0 - turn_.s * z), held(v[1]),
                held((dx * turn_.s + turn_.c * z - source_.z1) / source_.unit)};
    }

    int code(double v, double upper) const { return v < 0 ? 1 : (v > upper ? 2 : 0); }

    // Moves `p` along the segment towards `q` onto the x bound of its code, then onto the y
    // bound of its code; false when the segment misses the clip rectangle.
    bool clip_end(LinePoint& p, const LinePoint& q) const {
        int qy = code(q.y, height_);
        int px = code(p.x, width_);
        if (px) {
            double bound = px == 1 ? 0.0 : width_;
            double t = (bound - p.x) / (q.x - p.x);
            p.y += t * (q.y - p.y);
            p.d += t * (q.d - p.d);
            p.x = bound;
        }
        int py = code(p.y, height_);
        if (py) {
            if (py & qy) return false;  // both ends beyond the same row bound
            double bound = py == 1 ? 0.0 : height_;
            double t = (bound - p.y) / (q.y - p.y);
            p.x += t * (q.x - p.x);
            p.d += t * (q.d - p.d);
            p.y = bound;
            if (p.x < 0 || p.x > width_) return false;
        }
        return true;
    }

    void segment(LinePoint a, LinePoint b) {
        if ((code(a.x, width_) & code(b.x, width_)) || (code(a.y, height_) & code(b.y, height_)))
            return;
        if (!clip_end(a, b) || !clip_end(b, a)) return;
        plot(a.y, a.x, a.d);
        plot(b.y, b.x, b.d);
        int32_t ca = clamped_int(a.x, -1, width_), cb = clamped_int(b.x, -1, width_);
        int32_t ra = clamped_int(a.y, -1, height_), rb = clamped_int(b.y, -1, height_);
        int32_t k = std::abs(cb - ca), l = std::abs(rb - ra);
        if (k < l && l > 1) {
            const LinePoint& top = ra < rb ? a : b;
            const LinePoint& bottom = ra < rb ? b : a;
            for (int32_t r = std::min(ra, rb) + 1; r < std::max(ra, rb); ++r) {
                double t = (r + 0.5 - top.y) / (bottom.y - top.y);
                plot(r + 0.5, top.x + t * (bottom.x - top.x), top.d + t * (bottom.d - top.d));
            }
        } else if (k > 1) {
            const LinePoint& first = ca < cb ? a : b;
            const LinePoint& last = ca < cb ? b : a;
            for (int32_t c = std::min(ca, cb) + 1; c < std::max(ca, cb); ++c) {
                double t = (c + 0.5 - first.x) / (last.x - first.x);
                plot(first.y + t * (last.y - first.y), c + 0.5, first.d + t * (last.d - first.d));
            }
        }
    }

    // Colours the pixel at (y, x) when the line's depth there is not behind the surface.
    void plot(double y, double x, double d) {
        int32_t row = clamped_int(y, -1, height_), column = clamped_int(x, -1, width_);
        if (row < 0 || column < 0 || row >= height_ || column >= width_) return;
        if (!(d >= depth_.at(column, row))) return;
        out_.red.at(column, row) = static_cast<uint16_t>(color_.red);
        out_.green.at(column, row) = static_cast<uint16_t>(color_.green);
        out_.blue.at(column, row) = static_cast<uint16_t>(color_.blue);
    }

    const ViewSource& source_;
    const Rotation& turn_;
    int32_t width_, height_;
    const ImageRows& depth_;
    RgbPlanes& out_;
    SampleColor color_;
};

}  // namespace

void render_rotated_view(const ViewSource& source, double angle, SampleColor background,
                         ImageRows& depth, RgbPlanes& out, const ViewBox* window) {
    int32_t width = source.zbuffer->width(), height = source.zbuffer->height();
    ViewBox all{0, 0, width - 1, height - 1};
    ViewBox box = window ? ViewBox{std::max(0, window->x1), std::max(0, window->y1),
                                   std::min(width - 1, window->x2),
                                   std::min(height - 1, window->y2)}
                         : all;
    if (box.width() < 1 || box.height() < 1) box = all;
    Rotation turn(angle);
    RowWarp warp(source, turn, width, box.x1, box.x2);
    for (int32_t row = box.y1; row <= box.y2; ++row) warp.render(row, background, depth, out);
    if (source.line_data && *source.line_data && !(*source.line_data)->empty()) {
        LineDrawer lines(source, turn, width, height, depth, out);
        lines.draw_all(**source.line_data);
    }
}

void rotated_view_bounds(int32_t width, int32_t height, int32_t x1, int32_t y1, double z1,
                         int32_t x2, int32_t y2, double z2, double angle, ViewBox& box) {
    Rotation turn(angle);
    double t = (1 - turn.c) * width / 2;
    for (double z : {z1, z2}) {
        int32_t u = clamped_int((x1 + 0.5) * turn.c + t - z * turn.s, -1, width);
        if (u < box.x1) box.x1 = u > 0 ? u : 0;
    }
    for (double z : {z1, z2}) {
        int32_t u = clamped_int((x2 + 0.5) * turn.c + t - z * turn.s, -1, width);
        if (u > box.x2) box.x2 = std::min(u, width - 1);
    }
    if (y1 < box.y1) box.y1 = y1 > 0 ? y1 : 0;
    if (y2 > box.y2) box.y2 = std::min(y2, height - 1);
}
