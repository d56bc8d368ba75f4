// vol_misfit_fft_disk: the root-mean-square difference of the values of two slice stacks for
// every integer displacement in a box (voxel j of stack 2 against voxel j + D of stack 1, over
// their overlap), all displacements at once through 3-D FFT correlations, holding only 2-D
// planes in memory. It prints what vol_misfit_direct prints, to rounding.
//
// Strategy. The misfit sum S(D) = sum a(j+D)^2 [j in stack 2] - 2 sum a(j+D) b(j)
// + sum [j+D in stack 1] b(j)^2 is one inverse transform of the spectrum
//   M = A2 conj(GB) - 2 A conj(B) + GA conj(B2),
// A, B the transforms of the values, A2, B2 of their squares and GA, GB of the two box
// indicators (those in closed form). The stacks share every transform: V = a + i b and
// Q = a^2 + i b^2 are transformed, and the single spectra follow from V(k) and V(-k).
// - Both stacks are first cut to the parts some displacement of the box overlaps and the box
//   shifted to match (it then contains 0); each axis is zero-padded to a power of two that
//   keeps every asked correlation free of wrap-around.
// - Pass 1, plane by plane: the x-y transforms of Q and V go to two scratch files (one in
//   tmp1, one in tmp2 or tmp1), plane z at byte z * ny * nx * 16.
// - Pass 2, row by row (a row with its mirror row): the z columns of Q and V are transformed,
//   combined into M, transformed back along z, and the rows of the planes that pass 3 reads
//   written back in place of the Q rows. Each pair of mirror frequencies is combined once:
//   the mirror column's result is the conjugate.
// - Pass 3, per asked z displacement: that plane back along y, then only the rows of asked y
//   displacements back along x, and the asked values printed.
// The scratch files hold 64-bit offsets, have names no other file has and vanish at the end
// of the run, whatever ends it. Work within a pass is spread over threads where every result
// stays what one thread computes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "fft/fft.h"
#include "lists/slice_list_scaled.h"
#include "scratch_file.h"
#include "shift_range.h"
#include "tiff/tiff_read.h"
#include "worker_pool.h"

namespace {

const char* const kUsage =
    "usage : vol_misfit_fft_disk dir1 NBS1 dir2 NBS2 {Dx1 Dy1 Dz1 Dx2 Dy2 Dz2} tmp1 {tmp2}";

// Complex products written out, so that no library fallback for infinities runs per value.
inline FftComplex times(FftComplex a, FftComplex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline FftComplex times_conj(FftComplex a, FftComplex b) {  // a * conj(b)
    return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}
inline FftComplex divided_by_2i(FftComplex a) { return {a.imag() * 0.5, a.real() * -0.5}; }

[[noreturn]] void no_memory() { fatal_error("memory allocation error."); }

// One axis of the problem: the stack sizes and the asked range, the cut windows, the shifted
// range, the transform length and the transforms of the two cut boxes.
struct Axis {
    int64_t first_size = 0, second_size = 0;
    ShiftRange range;           // as asked
    ShiftWindows cut;           // the overlapping parts
    int64_t shift = 0;          // e: asked displacement = shifted one + shift
    ShiftRange shifted;         // contains 0
    int32_t n = 0;              // transform length
    FftTable table;
    std::vector<FftComplex> first_box, second_box;  // g(A', k, n), g(B', k, n)

    int64_t first_length() const { return cut.first_length(); }
    int64_t second_length() const { return cut.second_length(); }
    // Index k modulo n, for any integer k.
    int64_t wrap(int64_t k) const { return ((k % n) + n) % n; }
};

// exp(i*pi*m/n) for any m >= 0, from the table's half circle.
FftComplex half_turn_phase(const FftTable& table, int64_t m) {
    const int64_t n = table.length();
    m %= 2 * n;
    return m < n ? table[static_cast<int32_t>(m)] : -table[static_cast<int32_t>(m - n)];
}

// g(L, k, n) = sum over t < L of exp(-2*pi*i*k*t/n) for k = 0 .. n-1, in closed form:
// exp(-i*pi*k*(L-1)/n) * sin(pi*k*L/n) / sin(pi*k/n); L at k = 0, L mod 2 at k = n/2.
std::vector<FftComplex> box_transform(const FftTable& table, int64_t length) {
    const int64_t n = table.length();
    std::vector<FftComplex> g(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        if (k == 0) {
            g[0] = FftComplex(double(length), 0);
        } else if (2 * k == n) {
            g[k] = FftComplex(double(length % 2), 0);
        } else {
            const FftComplex phase = std::conj(half_turn_phase(table, (length - 1) * k));
            const double ratio =
                half_turn_phase(table, length * k).imag() / table[static_cast<int32_t>(k)].imag();
            g[k] = phase * ratio;
        }
    }
    return g;
}

void set_up_axis(Axis& axis) {
    axis.cut = shift_windows(axis.first_size, axis.second_size, axis.range);
    axis.shift = axis.range.last < 0 ? axis.range.last : std::max<int64_t>(0, axis.range.first);
    axis.shifted = {axis.range.first - axis.shift, axis.range.last - axis.shift};
    const int64_t wanted = std::max(axis.first_length(), axis.second_length()) +
                           std::max(-axis.shifted.first, axis.shifted.last) + 1;
    if (wanted > (int64_t(1) << 30)) no_memory();
    axis.n = make_fft_table(static_cast<int32_t>(wanted), &axis.table);
    if (axis.n == 0) no_memory();
    try {
        axis.first_box = box_transform(axis.table, axis.first_length());
        axis.second_box = box_transform(axis.table, axis.second_length());
    } catch (const std::bad_alloc&) {
        no_memory();
    }
}

// A rows x columns block of complex values.
struct Plane {
    int64_t rows = 0, columns = 0;
    std::vector<FftComplex> values;

    void allocate(int64_t r, int64_t c) {
        rows = r;
        columns = c;
        try {
            values.assign(static_cast<size_t>(r * c), FftComplex(0, 0));
        } catch (const std::bad_alloc&) {
            no_memory();
        } catch (const std::length_error&) {
            no_memory();
        }
    }
    FftComplex* row(int64_t r) { return values.data() + static_cast<size_t>(r * columns); }
    const FftComplex* row(int64_t r) const {
        return values.data() + static_cast<size_t>(r * columns);
    }
};

// Neighbouring columns transformed together (along y in passes 1 and 3, along z in pass 2).
constexpr int64_t kTile = 8;

// Per-thread column buffers.
struct Columns {
    std::vector<FftComplex> m, tile;
    void allocate(int64_t n) {
        try {
            m.assign(static_cast<size_t>(n), FftComplex());
            tile.assign(static_cast<size_t>(n * kTile * 8), FftComplex());  // 8 slots in pass 2
        } catch (const std::bad_alloc&) {
            no_memory();
        }
    }
};

class Misfit {
public:
    Misfit(const ScaledSliceList& first, const ScaledSliceList& second, Axis (&axes)[3],
           const std::string& tmp1, const std::string& tmp2)
        : first_(first), second_(second), x_(axes[0]), y_(axes[1]), z_(axes[2]) {
        nx_ = x_.n;
        ny_ = y_.n;
        nz_ = z_.n;
        data_planes_ = std::max(z_.first_length(), z_.second_length());
        row_bytes_ = uint64_t(nx_) * sizeof(FftComplex);
        plane_bytes_ = row_bytes_ * uint64_t(ny_);
        q_plane_.allocate(std::max(ny_, nz_), nx_);
        v_plane_.allocate(std::max(ny_, nz_), nx_);
        q_mirror_.allocate(nz_, nx_);
        v_mirror_.allocate(nz_, nx_);
        for (int64_t dz = z_.shifted.first; dz <= z_.shifted.last; ++dz)
            out_planes_.push_back(z_.wrap(dz));
        columns_.resize(pool_.size());
        for (Columns& c : columns_) c.allocate(std::max({nx_, ny_, nz_}));
        if (!squares_.create(tmp1, "vol_misfit_fft_disk-") ||
            !values_.create(tmp2, "vol_misfit_fft_disk-"))
            fatal_error("can not create temporary file.");
    }

    void run() {
        transform_planes();
        combine_along_z();
        print_misfits();
    }

private:
    // Reads slice `plane` of the cut of stack 1 (`first`) or stack 2 and puts its values v and
    // squares v^2 into the V and Q planes: the real parts for stack 1, the imaginary parts for
    // stack 2. Samples beyond the slice's own width or height count as 0, that is, its base.
    void place_slice(bool first, int64_t plane) {
        const ScaledSliceList& list = first ? first_ : second_;
        const int64_t x0 = first ? x_.cut.first_begin : x_.cut.second_begin;
        const int64_t y0 = first ? y_.cut.first_begin : y_.cut.second_begin;
        const int64_t z0 = first ? z_.cut.first_begin : z_.cut.second_begin;
        const int64_t w = first ? x_.first_length() : x_.second_length();
        const int64_t h = first ? y_.first_length() : y_.second_length();
        const SliceListEntry& entry = list.entries[static_cast<size_t>(z0 + plane)];
        int32_t width = 0, height = 0;
        ImageRows rows;
        read_tiff(entry.path, &width, &height, nullptr, &rows, nullptr);
        for (int64_t r = 0; r < h; ++r) {
            const int64_t sy = y0 + r;
            FftComplex* q = q_plane_.row(r);
            FftComplex* v = v_plane_.row(r);
            for (int64_t c = 0; c < w; ++c) {
                const int64_t sx = x0 + c;
                const uint16_t sample =
                    (sy < height && sx < width) ? rows.row(static_cast<int32_t>(sy))[sx] : 0;
                const double value = entry.value(sample);
                if (first) {
                    q[c].real(value * value);
                    v[c].real(value);
                } else {
                    q[c].imag(value * value);
                    v[c].imag(value);
                }
            }
        }
    }

    // Transforms the x-y planes of Q and V in place with the sign given: every row below
    // `rows_used` along x (the rows below are zero), then every column along y. Columns go
    // in tiles of kTile neighbours, so that each cache line of a row is fetched once a tile.
    void transform_xy(int64_t rows_used, int sign) {
        Plane* planes[2] = {&q_plane_, &v_plane_};
        pool_.run(2 * rows_used, [&](int64_t i, unsigned) {
            fft(nx_, x_.table, planes[i % 2]->row(i / 2), sign);
        });
        transform_columns(planes, 2, sign);
    }

    void transform_columns(Plane* const* planes, int64_t count, int sign) {
        const int64_t tiles = (nx_ + kTile - 1) / kTile;
        pool_.run(count * tiles, [&](int64_t item, unsigned worker) {
            Plane& plane = *planes[item % count];
            FftComplex* lines = columns_[worker].tile.data();
            const int64_t c0 = item / count * kTile;
            const int64_t width = std::min<int64_t>(kTile, nx_ - c0);
            for (int64_t r = 0; r < ny_; ++r) {
                const FftComplex* row = plane.row(r) + c0;
                for (int64_t k = 0; k < width; ++k) lines[k * ny_ + r] = row[k];
            }
            for (int64_t k = 0; k < width; ++k) fft(ny_, y_.table, lines + k * ny_, sign);
            for (int64_t r = 0; r < ny_; ++r) {
                FftComplex* row = plane.row(r) + c0;
                for (int64_t k = 0; k < width; ++k) row[k] = lines[k * ny_ + r];
            }
        });
    }

    // Pass 1: the x-y transforms of the planes that hold data. Planes from data_planes_ on are
    // zero and are never stored.
    void transform_planes() {
        const int64_t h1 = y_.first_length(), n1 = z_.first_length();
        const int64_t h2 = y_.second_length(), n2 = z_.second_length();
        for (int64_t z = 0; z < data_planes_; ++z) {
            std::fill(q_plane_.values.begin(), q_plane_.values.end(), FftComplex(0, 0));
            std::fill(v_plane_.values.begin(), v_plane_.values.end(), FftComplex(0, 0));
            if (z < n1) place_slice(true, z);
            if (z < n2) place_slice(false, z);
            transform_xy(std::max(h1, h2), -1);
            if (!squares_.write_at(uint64_t(z) * plane_bytes_, q_plane_.values.data(), plane_bytes_) ||
                !values_.write_at(uint64_t(z) * plane_bytes_, v_plane_.values.data(), plane_bytes_))
                fatal_error("can not write temporary data.");
        }
    }

    // Row r of every plane of both sets into rows 0 .. nz-1 of `q` and `v`.
    void read_rows(int64_t r, Plane& q, Plane& v) {
        std::atomic<bool> failed(false);
        pool_.run(nz_, [&](int64_t z, unsigned) {
            if (z >= data_planes_) {
                std::fill(q.row(z), q.row(z) + nx_, FftComplex(0, 0));
                std::fill(v.row(z), v.row(z) + nx_, FftComplex(0, 0));
                return;
            }
            const uint64_t at = uint64_t(z) * plane_bytes_ + uint64_t(r) * row_bytes_;
            if (!squares_.read_at(at, q.row(z), row_bytes_) ||
                !values_.read_at(at, v.row(z), row_bytes_))
                failed = true;
        });
        if (failed) fatal_error("can not scan temporary data.");
    }

    // The combined spectrum M of frequency column (kx, ky) over kz, into `m`, from the z
    // transforms of its Q and V columns and those of its mirror column (Q(-k) = qm[-kz]).
    void spectrum(int64_t kx, int64_t ky, const FftComplex* q, const FftComplex* v,
                  const FftComplex* qm, const FftComplex* vm, FftComplex* m) const {
        const FftComplex ga_xy = times(x_.first_box[kx], y_.first_box[ky]);
        const FftComplex gb_xy = times(x_.second_box[kx], y_.second_box[ky]);
        for (int64_t kz = 0; kz < nz_; ++kz) {
            const int64_t mz = kz == 0 ? 0 : nz_ - kz;
            const FftComplex p = v[kz], pm = std::conj(vm[mz]);
            const FftComplex r = q[kz], rm = std::conj(qm[mz]);
            const FftComplex a = (p + pm) * 0.5;
            const FftComplex b = divided_by_2i(p - pm);
            const FftComplex a2 = (r + rm) * 0.5;
            const FftComplex b2 = divided_by_2i(r - rm);
            const FftComplex ga = times(ga_xy, z_.first_box[kz]);
            const FftComplex gb = times(gb_xy, z_.second_box[kz]);
            m[kz] = times_conj(a2, gb) - 2.0 * times_conj(a, b) + times_conj(ga, b2);
        }
    }

    // Frequency column (kx, ky) with the z columns q, v, and its mirror column with qm, vm
    // (the same arrays when the column is its own mirror): transforms them along z, forms M
    // and transforms it back along z into `m`.
    void combine(int64_t kx, int64_t ky, FftComplex* q, FftComplex* v, FftComplex* qm,
                 FftComplex* vm, FftComplex* m) const {
        const bool self = q == qm;
        fft(nz_, z_.table, q, -1);
        fft(nz_, z_.table, v, -1);
        if (!self) {
            fft(nz_, z_.table, qm, -1);
            fft(nz_, z_.table, vm, -1);
        }
        spectrum(kx, ky, q, v, qm, vm, m);
        if (self) {
            // The spectrum of a real result: each frequency pair once, conjugated.
            for (int64_t kz = 1; 2 * kz < nz_; ++kz) m[nz_ - kz] = std::conj(m[kz]);
            m[0].imag(0);
            if (nz_ % 2 == 0) m[nz_ / 2].imag(0);
        }
        fft(nz_, z_.table, m, +1);
    }

    // Pass 2 on the rows r0 and r1 = its mirror (r0 itself when it is its own mirror), held
    // in q0/v0 and q1/v1 (the same planes then): the columns kx of one tile of kTile and their
    // mirror columns mx, each pair of mirror frequency columns combined once. The results
    // replace the Q rows of the planes that pass 3 reads.
    void combine_tile(int64_t tile, int64_t r0, int64_t r1, Plane& q0, Plane& v0, Plane& q1,
                      Plane& v1, Columns& c) {
        const int64_t last = nx_ / 2;  // kx runs over 0 .. nx/2; the rest are mirrors
        const int64_t k0 = tile * kTile;
        const int64_t width = std::min<int64_t>(kTile, last + 1 - k0);
        // Slots of the gathered z columns: row r0 at kx and mx, row r1 at kx and mx.
        enum { q0c, v0c, q0m, v0m, q1c, v1c, q1m, v1m };
        auto column = [&](int slot, int64_t t) {
            return c.tile.data() + static_cast<size_t>((slot * kTile + t) * nz_);
        };
        for (int64_t z = 0; z < nz_; ++z) {
            const FftComplex* rows[4] = {q0.row(z), v0.row(z), q1.row(z), v1.row(z)};
            for (int64_t t = 0; t < width; ++t) {
                const int64_t kx = k0 + t, mx = x_.wrap(-kx);
                column(q0c, t)[z] = rows[0][kx];
                column(v0c, t)[z] = rows[1][kx];
                column(q0m, t)[z] = rows[0][mx];
                column(v0m, t)[z] = rows[1][mx];
                column(q1c, t)[z] = rows[2][kx];
                column(v1c, t)[z] = rows[3][kx];
                column(q1m, t)[z] = rows[2][mx];
                column(v1m, t)[z] = rows[3][mx];
            }
        }
        FftComplex* m = c.m.data();
        for (int64_t t = 0; t < width; ++t) {
            const int64_t kx = k0 + t, mx = x_.wrap(-kx);
            const bool self_x = kx == mx, self_y = r0 == r1;
            // (kx, r0) pairs with (mx, r1).
            if (self_x && self_y)
                combine(kx, r0, column(q0c, t), column(v0c, t), column(q0c, t), column(v0c, t), m);
            else
                combine(kx, r0, column(q0c, t), column(v0c, t), column(q1m, t), column(v1m, t), m);
            for (int64_t z : out_planes_) {
                q0.row(z)[kx] = m[z];
                if (!(self_x && self_y)) q1.row(z)[mx] = std::conj(m[z]);
            }
            // (mx, r0) pairs with (kx, r1), unless that is the pair above again.
            if (self_x || self_y) continue;
            combine(mx, r0, column(q0m, t), column(v0m, t), column(q1c, t), column(v1c, t), m);
            for (int64_t z : out_planes_) {
                q0.row(z)[mx] = m[z];
                q1.row(z)[kx] = std::conj(m[z]);
            }
        }
    }

    // Pass 2.
    void combine_along_z() {
        const int64_t tiles = (nx_ / 2 + 1 + kTile - 1) / kTile;
        for (const std::vector<int64_t>& rows : index_groups(ny_)) {
            const int64_t r0 = rows[0];
            const int64_t r1 = rows.size() > 1 ? rows[1] : rows[0];
            read_rows(r0, q_plane_, v_plane_);
            if (r1 != r0) read_rows(r1, q_mirror_, v_mirror_);
            Plane& q1 = r1 != r0 ? q_mirror_ : q_plane_;
            Plane& v1 = r1 != r0 ? v_mirror_ : v_plane_;
            pool_.run(tiles, [&](int64_t tile, unsigned worker) {
                combine_tile(tile, r0, r1, q_plane_, v_plane_, q1, v1, columns_[worker]);
            });
            for (int64_t z : out_planes_) {
                const uint64_t plane = uint64_t(z) * plane_bytes_;
                if (!squares_.write_at(plane + uint64_t(r0) * row_bytes_, q_plane_.row(z), row_bytes_) ||
                    (r1 != r0 &&
                     !squares_.write_at(plane + uint64_t(r1) * row_bytes_, q1.row(z), row_bytes_)))
                    fatal_error("can not replace temporary data.");
            }
        }
    }

    // The groups of indices 0 .. n-1 that mirror into each other: {0}, {k, n-k}, {n/2}.
    static std::vector<std::vector<int64_t>> index_groups(int64_t n) {
        std::vector<std::vector<int64_t>> groups;
        try {
            groups.push_back({0});
            for (int64_t k = 1; 2 * k < n; ++k) groups.push_back({k, n - k});
            if (n >= 2) groups.push_back({n / 2});
        } catch (const std::bad_alloc&) {
            no_memory();
        }
        return groups;
    }

    // Pass 3.
    void print_misfits() {
        const double volume = double(nx_) * double(ny_) * double(nz_);
        for (int64_t dz = z_.shifted.first; dz <= z_.shifted.last; ++dz) {
            const int64_t z = z_.wrap(dz);
            if (!squares_.read_at(uint64_t(z) * plane_bytes_, q_plane_.values.data(), plane_bytes_))
                fatal_error("can not scan temporary data.");
            Plane* plane = &q_plane_;
            transform_columns(&plane, 1, +1);
            const int64_t count_y = y_.shifted.count();
            pool_.run(count_y, [&](int64_t i, unsigned) {
                fft(nx_, x_.table, q_plane_.row(y_.wrap(y_.shifted.first + i)), +1);
            });
            const int64_t Dz = dz + z_.shift;
            const double nZ = double(overlap_length(z_.first_size, z_.second_size, Dz));
            for (int64_t dy = y_.shifted.first; dy <= y_.shifted.last; ++dy) {
                const FftComplex* row = q_plane_.row(y_.wrap(dy));
                const int64_t Dy = dy + y_.shift;
                const double nY = double(overlap_length(y_.first_size, y_.second_size, Dy));
                for (int64_t dx = x_.shifted.first; dx <= x_.shifted.last; ++dx) {
                    const int64_t Dx = dx + x_.shift;
                    const double nX = double(overlap_length(x_.first_size, x_.second_size, Dx));
                    const double r = row[x_.wrap(dx)].real();
                    std::printf("%lld\t%lld\t%lld\t%lf\n", static_cast<long long>(Dx),
                                static_cast<long long>(Dy), static_cast<long long>(Dz),
                                std::sqrt(std::max(0.0, r / nX) / (nY * nZ * volume)));
                }
            }
        }
    }

    const ScaledSliceList& first_;
    const ScaledSliceList& second_;
    const Axis& x_;
    const Axis& y_;
    const Axis& z_;
    int64_t nx_ = 0, ny_ = 0, nz_ = 0;
    int64_t data_planes_ = 0;
    uint64_t row_bytes_ = 0, plane_bytes_ = 0;
    Plane q_plane_, v_plane_, q_mirror_, v_mirror_;
    std::vector<Columns> columns_;
    std::vector<int64_t> out_planes_;  // the planes pass 3 reads: shifted z range modulo nz
    ScratchFile squares_, values_;
    WorkerPool pool_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7 && argc != 12 && argc != 13) fatal_error(kUsage);
    const bool box_given = argc >= 12;
    const int tmp_at = box_given ? 11 : 5;
    const std::string tmp1 = argv[tmp_at];
    const std::string tmp2 = tmp_at + 1 < argc ? argv[tmp_at + 1] : tmp1;
    const ScaledSliceList first = read_slice_list_scaled(argv[1], argv[2]);
    const ScaledSliceList second = read_slice_list_scaled(argv[3], argv[4]);
    Axis axes[3];
    const int64_t a[3] = {first.max_width, first.max_height, int64_t(first.count())};
    const int64_t b[3] = {second.max_width, second.max_height, int64_t(second.count())};
    for (int i = 0; i < 3; ++i) {
        axes[i].first_size = a[i];
        axes[i].second_size = b[i];
        axes[i].range = box_given ? read_shift_range(argv[5 + i], argv[8 + i], a[i], b[i])
                                  : full_shift_range(a[i], b[i]);
    }
    for (Axis& axis : axes) set_up_axis(axis);
    Misfit misfit(first, second, axes, tmp1, tmp2);
    misfit.run();
    return 0;
}
