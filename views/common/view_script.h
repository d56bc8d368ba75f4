// The view-line scripts of the view renderers, read from the standard input.
#pragma once

#include <cstddef>
#include <string>

// One script line, read as fgets reads into a buffer of most + 1 bytes: up to `most`
// characters, the newline included when it fits (a longer line goes on in the next call).
// False at the end of the input.
bool read_script_line(std::string& line, size_t most = 1023);
