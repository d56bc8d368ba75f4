// The view-line scripts of the view renderers, read from the standard input.
#pragma once

#include <string>

// One script line, read as fgets reads into a 1024-byte buffer: up to 1023 characters, the
// newline included when it fits (a longer line goes on in the next call). False at the end of
// the input.
bool read_script_line(std::string& line);
