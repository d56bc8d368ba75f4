// Fuzzes the sinogram reader: the header line, the size check against the file, the data.
#include "fuzz_input.h"
#include "sinogram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_input_file(data, size);
    for (int buffer : {256, 1024}) {
        CamStream in = CamStream::open(path);
        const std::optional<SinogramSize> header = read_sinogram_header(in, buffer);
        std::vector<double> values;
        if (header && sinogram_data_fits(in, *header)) read_sinogram_data(in, *header, values);
    }
    return 0;
}
