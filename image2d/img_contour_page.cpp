// img_contour_page: contour lines of a grey TIFF as a one-page PostScript program on the
// standard output, for the levels read line by line from the standard input. The image is
// refined by an integer factor with bilinear interpolation; for each level the boundary
// between refined samples at or below the level and those above it is traced as closed
// rectilinear loops in one scan over the lattice vertices, keeping one row of flags and one
// pending chain end per column. Nodes exist only where the boundary turns, and each loop is
// written (without the stretches along the image border) and freed as soon as it closes.
// The plain build draws the image upright; the rotated build (PAGE_ROTATED) turns it a
// quarter turn counterclockwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "page_layout.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"

#ifndef PAGE_ROTATED
#define PAGE_ROTATED 0
#endif

namespace {

const char* const kUsage = "usage : img_contour_page TIFF DPI|(xDPI yDPI) multiple {width height}";
constexpr int32_t kNone = -1;

// Refined samples: the image at positions ((k + 0.5) / m, (j + 0.5) / m) between pixel centres,
// positions less than half a pixel from the border taking the border pixels; not rounded.
class RefinedImage {
public:
    RefinedImage(const ImageRows& image, int32_t multiple) : image_(image) {
        columns_ = axis(image.width(), multiple);
        rows_ = axis(image.height(), multiple);
    }
    int32_t width() const { return int32_t(columns_.size()); }
    int32_t height() const { return int32_t(rows_.size()); }

    void row(int32_t j, std::vector<double>& out) const {
        const Tap& r = rows_[size_t(j)];
        const uint16_t* top = image_.row(r.first);
        const uint16_t* bottom = image_.row(r.second);
        out.resize(columns_.size());
        for (size_t k = 0; k < columns_.size(); ++k) {
            const Tap& c = columns_[k];
            const double a = top[c.first], b = top[c.second], cc = bottom[c.first], d = bottom[c.second];
            out[k] = a + r.weight * (cc - a) + c.weight * ((b - a) + r.weight * (d - a - (b - a) - (cc - a)));
        }
    }

private:
    struct Tap {
        int32_t first, second;
        double weight;
    };
    static std::vector<Tap> axis(int32_t size, int32_t multiple) {
        std::vector<Tap> taps(size_t(size) * size_t(multiple));
        for (size_t k = 0; k < taps.size(); ++k) {
            const double p = (double(k) + 0.5) / multiple;
            const int32_t c = int32_t(p + 0.5);
            if (c == 0) taps[k] = {0, 0, 0};
            else if (c >= size) taps[k] = {size - 1, size - 1, 0};
            else taps[k] = {c - 1, c, p - 0.5 - (c - 1)};
        }
        return taps;
    }
    const ImageRows& image_;
    std::vector<Tap> columns_, rows_;
};

// How vertices and polylines are written: the vertex digits, vertices per line, the pending
// line width, and the lattice size that tells border vertices.
class PathWriter {
public:
    PathWriter(int32_t m, int32_t n) : m_(m), n_(n) {
        int x = 1, y = 1;
        while (int64_t(m) >= (int64_t(1) << (8 * x))) ++x;
        while (int64_t(n) >= (int64_t(1) << (8 * y))) ++y;
        x_bytes_ = x;
        y_bytes_ = y;
        per_line_ = 36 / (x + y);
        vertex_format_ = format("%%0%dx%%0%dx", 2 * x, 2 * y);
    }
    int x_bytes() const { return x_bytes_; }
    int y_bytes() const { return y_bytes_; }
    void set_line_width(std::optional<std::string> width) { width_ = std::move(width); }

    bool border(int32_t x, int32_t y) const { return x == 0 || x == m_ || y == 0 || y == n_; }

    // Writes one closed loop (first and last point equal) without its stretches along the
    // border: cut at every border vertex, stretches with a vertex between two border vertices
    // printed, those between consecutive border vertices left out.
    void emit(std::vector<std::pair<int32_t, int32_t>>& loop) {
        if (!border(loop[0].first, loop[0].second)) {
            size_t b = 1;
            while (b < loop.size() && !border(loop[b].first, loop[b].second)) ++b;
            if (b == loop.size()) {
                polyline(loop, 0, loop.size());
                return;
            }
            std::vector<std::pair<int32_t, int32_t>> recut(loop.begin() + long(b), loop.end());
            recut.insert(recut.end(), loop.begin() + 1, loop.begin() + long(b) + 1);
            loop.swap(recut);
        }
        size_t start = 0;
        for (size_t i = 1; i < loop.size(); ++i) {
            if (!border(loop[i].first, loop[i].second)) continue;
            if (i - start > 1) polyline(loop, start, i + 1);
            start = i;
        }
    }

private:
    void polyline(const std::vector<std::pair<int32_t, int32_t>>& points, size_t from, size_t to) {
        if (width_) {
            std::printf("%s setlinewidth\n", width_->c_str());
            width_.reset();
        }
        std::printf("%d D\n", int(to - from));
        for (size_t i = from; i < to; ++i) {
            std::printf(vertex_format_.c_str(), unsigned(points[i].first), unsigned(points[i].second));
            if ((i - from + 1) % size_t(per_line_) == 0 || i + 1 == to) std::putchar('\n');
        }
    }
    int32_t m_, n_;
    int x_bytes_ = 1, y_bytes_ = 1, per_line_ = 18;
    std::string vertex_format_;
    std::optional<std::string> width_;
};

// The chains of one level: nodes in a pool, linked from head to tail, with the other end of
// every chain kept at both its ends so that a closing loop is recognised at once.
class ContourTracer {
public:
    ContourTracer(const RefinedImage& image, PathWriter& writer)
        : image_(image), writer_(writer), m_(image.width()), n_(image.height()) {}

    void trace(double level) {
        std::vector<uint8_t> above(size_t(m_) + 1, 0);
        std::vector<int32_t> vertical(size_t(m_) + 1, kNone);
        std::vector<double> samples;
        for (int32_t y = 0; y <= n_; ++y) {
            if (y < n_) image_.row(y, samples);
            int a = 0, c = 0;
            int32_t h = kNone;
            for (int32_t x = 0; x <= m_; ++x) {
                const int d = (x < m_ && y < n_ && samples[size_t(x)] <= level) ? 1 : 0;
                const int b = above[size_t(x)];
                above[size_t(x)] = uint8_t(d);
                visit(8 * a + 4 * c + 2 * b + d, x, y, h, vertical[size_t(x)]);
                a = b;
                c = d;
            }
        }
    }

private:
    struct Node {
        int32_t x, y, next, other_end;
    };

    int32_t make(int32_t x, int32_t y) {
        int32_t i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
        } else {
            i = int32_t(nodes_.size());
            nodes_.push_back({});
        }
        nodes_[size_t(i)] = {x, y, kNone, kNone};
        return i;
    }
    Node& at(int32_t i) { return nodes_[size_t(i)]; }

    // A new three-node chain p -> q -> r.
    void chain(int32_t p, int32_t q, int32_t r) {
        at(p).next = q;
        at(q).next = r;
        at(p).other_end = r;
        at(r).other_end = p;
    }
    int32_t before(int32_t head, int32_t x, int32_t y) {
        const int32_t n = make(x, y);
        at(n).next = head;
        at(n).other_end = at(head).other_end;
        at(at(n).other_end).other_end = n;
        return n;
    }
    int32_t after(int32_t tail, int32_t x, int32_t y) {
        const int32_t n = make(x, y);
        at(tail).next = n;
        at(n).other_end = at(tail).other_end;
        at(at(n).other_end).other_end = n;
        return n;
    }
    // Joins the chain ending at `tail` to the chain beginning at `head`, whose first node lies
    // on the tail's point and is dropped; or, when they are one chain, writes the closed loop.
    void join(int32_t tail, int32_t head) {
        if (at(head).other_end == tail) {
            emit(head);
            return;
        }
        const int32_t first = at(tail).other_end, last = at(head).other_end;
        at(tail).next = at(head).next;
        free_.push_back(head);
        at(first).other_end = last;
        at(last).other_end = first;
    }
    void emit(int32_t head) {
        loop_.clear();
        for (int32_t i = head; i != kNone;) {
            loop_.emplace_back(at(i).x, at(i).y);
            const int32_t next = at(i).next;
            free_.push_back(i);
            i = next;
        }
        writer_.emit(loop_);
    }

    // One lattice vertex: code = 8A + 4C + 2B + D of the inside flags of the samples up-left,
    // down-left, up-right and down-right of it; h is the pending end of the row, v that of the
    // column.
    void visit(int code, int32_t x, int32_t y, int32_t& h, int32_t& v) {
        switch (code) {
        case 1: {
            const int32_t p = make(x, y + 1), q = make(x, y), r = make(x + 1, y);
            chain(p, q, r);
            v = p;
            h = r;
            break;
        }
        case 14: {
            const int32_t p = make(x + 1, y), q = make(x, y), r = make(x, y + 1);
            chain(p, q, r);
            h = p;
            v = r;
            break;
        }
        case 2:
            at(v).y = y;
            h = before(v, x + 1, y);
            break;
        case 13:
            at(v).y = y;
            h = after(v, x + 1, y);
            break;
        case 4:
            at(h).x = x;
            v = after(h, x, y + 1);
            break;
        case 11:
            at(h).x = x;
            v = before(h, x, y + 1);
            break;
        case 6: {
            at(v).y = y;
            const int32_t right = before(v, x + 1, y);
            at(h).x = x;
            v = after(h, x, y + 1);
            h = right;
            break;
        }
        case 7:
            at(h).x = x;
            at(v).y = y;
            join(h, v);
            break;
        case 8:
        case 9:
            at(v).y = y;
            at(h).x = x;
            join(v, h);
            if (code == 9) visit(1, x, y, h, v);
            break;
        default:  // 0, 15 and the straight runs 3, 5, 10, 12
            break;
        }
    }

    const RefinedImage& image_;
    PathWriter& writer_;
    int32_t m_, n_;
    std::vector<Node> nodes_;
    std::vector<int32_t> free_;
    std::vector<std::pair<int32_t, int32_t>> loop_;
};

struct Arguments {
    double xdpi = 0, ydpi = 0;
    int64_t multiple = 0;
    char** dimensions = nullptr;
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    const bool two_dpis = argc == 5 || argc == 7;
    args.xdpi = lenient_real(argv[2]);
    args.ydpi = two_dpis ? lenient_real(argv[3]) : args.xdpi;
    args.multiple = lenient_integer(argv[two_dpis ? 4 : 3]);
    if (argc >= 6) args.dimensions = argv + argc - 2;
    const auto too_small = [](double dpi) { return !(std::fabs(dpi) > 1e-9) || !std::isfinite(dpi); };
    if (too_small(args.xdpi) || too_small(args.ydpi)) fatal_error("too small imaging DPI.");
    if (args.multiple < 1) fatal_error("bad multiple for BLI.");
    return args;
}

// The line width of a level line is copied into the PostScript program: only a number is taken.
std::string checked_line_width(const char* text) {
    char* end = nullptr;
    const double width = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(width)) fatal_error("bad line width.");
    return text;
}

void write_header(const PageLayout& page, const PathWriter& writer, double t, double u) {
    if (PAGE_ROTATED)
        std::printf("%%!\n%%%%BoundingBox: %lf %lf %lf %lf\n%%\n4 dict begin gsave\n/X %d string def\n/Y %d string def\n"
                    "/C { 0 currentfile X readhexstring pop { exch 256 mul add } forall\n     %le mul %lf add\n"
                    "     0 currentfile Y readhexstring pop { exch 256 mul add } forall\n     %le mul %lf add exch } bind def\n"
                    "/D { newpath C moveto 1 sub { C lineto } repeat stroke } bind def\n",
                    page.x1, page.y1, page.x2, page.y2, writer.x_bytes(), writer.y_bytes(), t,
                    t > 0 ? page.y1 : page.y2, u, u > 0 ? page.x1 : page.x2);
    else
        std::printf("%%!\n%%%%BoundingBox: %lf %lf %lf %lf\n%%\n4 dict begin gsave\n/X %d string def\n/Y %d string def\n"
                    "/C { 0 currentfile X readhexstring pop { exch 256 mul add } forall\n     %le mul %lf add\n"
                    "     0 currentfile Y readhexstring pop { exch 256 mul add } forall\n     %le mul %lf add } bind def\n"
                    "/D { newpath C moveto 1 sub { C lineto } repeat stroke } bind def\n",
                    page.x1, page.y1, page.x2, page.y2, writer.x_bytes(), writer.y_bytes(), t,
                    t > 0 ? page.x1 : page.x2, -u, u < 0 ? page.y1 : page.y2);
}

// Reads the level lines and traces every level within the image's value range.
void trace_levels(ContourTracer& tracer, PathWriter& writer, double least, double largest) {
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        double level = 0;
        char second[1024], third[1024], fourth[1024];
        const int fields = std::sscanf(line, "%lf %1023s %1023s %1023s", &level, second, third, fourth);
        if (fields < 1) continue;
        double step = 0;
        int64_t count = 1;
        if (fields == 2) writer.set_line_width(checked_line_width(second));
        else if (fields == 4) writer.set_line_width(checked_line_width(fourth));
        else writer.set_line_width(std::nullopt);
        if (fields >= 3) {
            step = std::strtod(second, nullptr);
            count = lenient_integer(third);
        }
        for (int64_t i = 0; i < count; ++i) {
            const double l = level + double(i) * step;
            if (l < least || l > largest) continue;
            tracer.trace(l);
        }
    }
}

int contour_page(int argc, char** argv) {
    if (argc < 4 || argc > 7) fatal_error(kUsage);
    const ImageRows image = read_tiff_image(argv[1]);
    const Arguments args = parse_arguments(argc, argv);
    const int64_t m = int64_t(image.width()) * args.multiple, n = int64_t(image.height()) * args.multiple;
    if (args.multiple > INT32_MAX || m >= INT32_MAX || n >= INT32_MAX) fatal_error("scanline memory allocation error.");
    const RefinedImage refined(image, int32_t(args.multiple));
    PathWriter writer(static_cast<int32_t>(m), static_cast<int32_t>(n));
    const double t = 72 / (args.xdpi * double(args.multiple)), u = 72 / (args.ydpi * double(args.multiple));
    const double ew = PAGE_ROTATED ? std::fabs(u) * double(n) : std::fabs(t) * double(m);
    const double eh = PAGE_ROTATED ? std::fabs(t) * double(m) : std::fabs(u) * double(n);
    const PageLayout page = centred_drawing(ew, eh, args.dimensions);
    write_header(page, writer, t, u);
    const auto [least, largest] = std::minmax_element(image.samples().begin(), image.samples().end());
    ContourTracer tracer(refined, writer);
    trace_levels(tracer, writer, *least, *largest);
    std::printf("grestore end\n%%\n%%%%%%[ %lf %lf %lf %lf ] rectstroke\n", page.x1, page.y1, ew, eh);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(contour_page, argc, argv, "list memory allocation error.");
}
