// A RIFF/AVI file with two Motion-JPEG video streams of one image size, written pair by pair:
// stream 0 ("00dc") holds the first view of every pair and stream 1 ("01dc") the second. Each
// chunk is a baseline JPEG image without Huffman tables (decoders take the standard ones)
// whose quantisation tables sit in one segment, after an "AVI1" application marker and a
// restart-interval marker. The header is written with zero sizes and counts, which the close
// fills in together with the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "rotated_view.h"

class AviStereoWriter {
public:
    // Creates the file ("AVI file not open." when it cannot) and writes the header up to and
    // including "movi". The caller has checked that 1000000 / fps and 3 * w * h * fps fit in a
    // signed 32-bit int; images whose size the header cannot hold end the program with
    // "AVI image size too large.".
    AviStereoWriter(const std::string& path, uint32_t width, uint32_t height, int quality,
                    double fps);

    // Appends one stereo frame: both views are w x h planes of samples with `bits` bits.
    // A file that would pass 4 GiB ends the program with "AVI file too large." first.
    void write_frames(int32_t bits, const RgbPlanes& first, const RgbPlanes& second);

    // The same with both views already compressed by mjpeg_chunk_data (at this writer's
    // quality), so that callers can compress several views at once.
    void write_frame_chunks(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

    int quality() const { return quality_; }

    // Writes the index, fills in the sizes and counts and closes the file; a failed write or
    // close ends the program with "<path> : file not stored.".
    void close();

private:
    void write_chunk(const char* id, const std::vector<uint8_t>& data);

    OutputFile file_;
    int quality_;
    uint64_t frames_ = 0;
    uint64_t chunk_bytes_ = 0;      // S: the padded sizes of all chunks
    std::vector<uint32_t> sizes_;  // the padded size of every chunk, in file order
};

// One view as the data of a Motion-JPEG chunk (padded to a multiple of 4 bytes): the samples of
// `bits` bits are scaled to bytes and compressed at `quality`.
std::vector<uint8_t> mjpeg_chunk_data(int32_t bits, const RgbPlanes& view, int quality);
