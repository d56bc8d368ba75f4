// Fuzzes the ZCP reader: the header match, then every vertex and face it announces.
#include <memory>

#include "fuzz_input.h"
#include "zcp_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set before any reading, so that a fatal error can surface as the FatalStop caught below.
    set_fatal_handler(throw_fatal);
    std::string path = fuzz_input_file(data, size);
    try {
        // The deleter closes the file on each early return and when an exception unwinds; it is
        // not called for a null pointer.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
        if (!file) return 0;
        ZcpReader zcp;
        if (!zcp.read_header(file.get())) return 0;
        float v[3];
        // The announced count may exceed the data, so the first failed read ends the run.
        for (uint64_t i = 0; i < zcp.vertex_count(); ++i) {
            if (!zcp.read_vertex(v)) return 0;
        }
        ZcpFace face;
        for (uint64_t i = 0; i < zcp.face_count(); ++i) {
            if (!zcp.read_face(face)) return 0;
        }
    } catch (const FatalStop&) {
    }
    return 0;
}
