// command_timer: runs a command line through the command interpreter, waits for it, prints the
// elapsed wall-clock seconds on the standard error stream (apart from the command's own
// output) and ends with the command's exit status.
#include <cstdio>
#include <string>

#include "error/error.h"
#include "platform/clock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc < 2) fatal_error("usage : command_timer command");
    // The words joined by single blanks, taken as they are: a word holding blanks reaches
    // the interpreter as several words.
    std::string command_line = argv[1];
    for (int i = 2; i < argc; ++i) command_line += std::string(" ") + argv[i];

    long double start = seconds_since_1970(wall_clock_100ns_since_1601());
    int status = run_shell_command(command_line);
    long double end = seconds_since_1970(wall_clock_100ns_since_1601());
    std::fprintf(stderr, "%0.7lf\n", static_cast<double>(end - start));
    return status;
}
