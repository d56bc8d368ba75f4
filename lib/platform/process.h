// Starting other programs and waiting for them. The exit status returned is the child's own
// (WEXITSTATUS), or 128 plus the signal number when a signal ended it, never the raw wait
// status, so that a failing command is never reported as success.
#pragma once

#include <string>
#include <vector>

// Status of a program that could not be started at all (as the shell reports it).
constexpr int kNotStarted = 127;

// Runs `command_line` through the command interpreter (/bin/sh -c) and waits for it. For
// running a command line that the user gave, which is the job of the caller.
int run_shell_command(const std::string& command_line);

// Starts the program argv[0] (looked up on PATH) with exactly these arguments, without a
// shell, and waits for it: no file name in the arguments can change what runs.
int run_program(const std::vector<std::string>& argv);
