// mesh_to_tintmesh: STL to ZCP with shared vertices. Corners that compare equal as floats
// (0 and -0 alike; a coordinate that is not a number never matches) become one vertex. The
// vertices are numbered bucket by bucket, bucket (Sx mod 16) * 256 + (Sy mod 16) * 16 +
// (Sz mod 16) with S the sum of the four bytes of a coordinate's f32 pattern, and within a
// bucket the most recently found vertex first. Faces keep the input order and take the
// facet's own colour (bit 15) or the default colour.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "stl_format.h"
#include "zcp_format.h"

namespace {

constexpr int kBuckets = 4096;

int byte_sum_mod16(float v) {
    const uint32_t b = f32_bits(v);
    return int(((b & 0xFF) + ((b >> 8) & 0xFF) + ((b >> 16) & 0xFF) + (b >> 24)) % 16);
}

int bucket_of(const float p[3]) {
    return byte_sum_mod16(p[0]) * 256 + byte_sum_mod16(p[1]) * 16 + byte_sum_mod16(p[2]);
}

// The distinct vertices in the order found, with an exact open-addressing index over their
// coordinates (the bit patterns, -0 taken as 0).
class VertexTable {
public:
    // The number of the vertex equal to p, a new one when none is.
    uint32_t insert(const float p[3]) {
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) return add(p);
        if ((vertices_.size() + 1) * 2 > slots_.size()) grow();
        const Key key = key_of(p);
        for (size_t s = hash(key) & mask_;; s = (s + 1) & mask_) {
            const uint32_t id = slots_[s];
            if (id == kEmpty) {
                const uint32_t added = add(p);
                slots_[s] = added;
                return added;
            }
            if (key_of(&vertices_[3 * size_t(id)]) == key) return id;
        }
    }
    size_t size() const { return vertices_.size() / 3; }
    const float* vertex(size_t id) const { return &vertices_[3 * id]; }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    struct Key {
        uint32_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    static Key key_of(const float p[3]) {
        auto canonical = [](float v) { return v == 0.0f ? 0u : f32_bits(v); };
        return {canonical(p[0]), canonical(p[1]), canonical(p[2])};
    }
    static size_t hash(const Key& k) {
        uint64_t h = (uint64_t(k.x) * 0x9E3779B97F4A7C15ull) ^ k.y;
        h = (h * 0xC2B2AE3D27D4EB4Full) ^ k.z;
        h *= 0x165667B19E3779F9ull;
        return size_t(h ^ (h >> 29));
    }
    uint32_t add(const float p[3]) {
        if (size() >= size_t(std::numeric_limits<int32_t>::max())) {
            fatal_error("vertex memory allocation error.");
        }
        vertices_.insert(vertices_.end(), p, p + 3);
        return uint32_t(size() - 1);
    }
    void grow() {
        const size_t capacity = slots_.empty() ? 1024 : slots_.size() * 2;
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
        for (size_t id = 0; id < size(); ++id) {
            const float* p = vertex(id);
            if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) continue;
            size_t s = hash(key_of(p)) & mask_;
            while (slots_[s] != kEmpty) s = (s + 1) & mask_;
            slots_[s] = uint32_t(id);
        }
    }

    std::vector<float> vertices_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

// The output number of each vertex: buckets in ascending order, each from its most recently
// found vertex back to its first.
std::vector<uint32_t> number_vertices(const VertexTable& table) {
    const size_t n = table.size();
    std::vector<uint32_t> bucket(n);
    std::vector<size_t> start(kBuckets + 1, 0);
    for (size_t id = 0; id < n; ++id) {
        bucket[id] = uint32_t(bucket_of(table.vertex(id)));
        ++start[bucket[id] + 1];
    }
    for (int b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    // Within a bucket the last found takes the first number: fill each bucket from its end.
    std::vector<size_t> end(start.begin() + 1, start.end());
    std::vector<uint32_t> number(n);
    for (size_t id = 0; id < n; ++id) number[id] = uint32_t(--end[bucket[id]]);
    return number;
}

int to_tintmesh(int argc, char** argv) {
    if (argc != 3 && argc != 6) fatal_error("usage : mesh_to_tintmesh STL {R G B} ZCP");
    uint8_t fallback[3] = {255, 255, 255};
    if (argc == 6) {
        for (int i = 0; i < 3; ++i) fallback[i] = color_argument(argv[2 + i], "bad surface color.");
    }
    StlInput input;
    StlReader reader;
    const std::string path = argv[1];
    open_stl_or_exit(input, reader, path, "file not found.", "header read error.");

    VertexTable table;
    std::vector<uint32_t> corners;   // three vertex numbers per face, in input order
    std::vector<uint8_t> colors;     // red, green, blue per face
    for_each_stl_facet(reader, path, [&](const StlFacet& f) {
        if (corners.size() / 3 >= size_t(std::numeric_limits<int32_t>::max())) {
            fatal_error("face memory allocation error.");
        }
        for (int c = 0; c < 3; ++c) corners.push_back(table.insert(f.v + 3 * c));
        if (f.attribute & kStlColorFlag) {
            for (int c8 : attribute_color8(f.attribute)) colors.push_back(uint8_t(c8));
        } else {
            colors.insert(colors.end(), fallback, fallback + 3);
        }
    });
    input.close();

    const std::vector<uint32_t> number = number_vertices(table);
    const size_t vertices = table.size(), faces = corners.size() / 3;
    const std::string out_path = argv[argc - 1];
    OutputFile out = out_path[0] == '-' ? OutputFile::standard_output("file not stored.")
                                        : OutputFile(out_path, "file not stored.");
    const std::string header = zcp_header(vertices, faces);
    out.write(header.data(), header.size());
    std::vector<float> ordered(3 * vertices);
    for (size_t id = 0; id < vertices; ++id) {
        std::memcpy(&ordered[3 * size_t(number[id])], table.vertex(id), 12);
    }
    std::vector<uint8_t> block;
    block.reserve(1 << 20);
    auto flush_block = [&](size_t room) {
        if (block.size() + room > (1 << 20)) {
            out.write(block);
            block.clear();
        }
    };
    for (float v : ordered) {
        flush_block(4);
        put_le_f32(block, v);
    }
    for (size_t k = 0; k < faces; ++k) {
        flush_block(16);
        block.insert(block.end(), {colors[3 * k], colors[3 * k + 1], colors[3 * k + 2], 3});
        for (int c = 0; c < 3; ++c) put_le32(block, number[corners[3 * k + c]]);
    }
    out.write(block);
    out.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(to_tintmesh, argc, argv, "face memory allocation error.");
}
