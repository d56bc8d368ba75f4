// The one way a program of the suite ends on an error, and the helpers that format its messages.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Writes the message and a newline to the standard error stream and ends the program with
// exit status 1. Safe from any thread: the first caller reports, output streams are flushed and
// the temporary files still registered are removed before the process ends.
[[noreturn]] void fatal_error(const std::string& message);

// "subject : message" (a file name and a message ending with a full stop), then fatal_error.
[[noreturn]] void fatal_error_at(const std::string& subject, const std::string& message);

// Writes "subject : message (warning).\n" to the standard error stream; the run goes on.
void warning_at(const std::string& subject, const std::string& message);

// Writes `text` unchanged to the standard error stream (a warning of a reader that has its
// own wording); kept like warning_at's lines while an ErrorCapture lives.
void warning_text(const std::string& text);

// printf-style formatting into a std::string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Runs a program's body (its main after the argument count) and ends the run with
// fatal_error(allocation_message) when memory runs out anywhere in it (std::bad_alloc, or a
// size beyond what a container can hold).
int run_with_allocation_message(int (*body)(int argc, char** argv), int argc, char** argv,
                                const char* allocation_message);

// Runs action() and ends the program with `message` through fatal_error when memory runs out
// in it (std::bad_alloc, or a size beyond what a container can hold), for allocations that
// have a message of their own.
template <class Action>
void or_allocation_failure(const char* message, Action action) {
    try {
        action();
    } catch (const std::bad_alloc&) {
        fatal_error(message);
    } catch (const std::length_error&) {
        fatal_error(message);
    }
}

// Temporary files that must not outlive a failed run: fatal_error removes every path still
// registered. Writers register their temporary file and release it once it has been renamed.
void register_temporary(const std::string& path);
void release_temporary(const std::string& path);

// Replaces the final exit of fatal_error, for the fuzz targets and unit tests that need to
// survive a failing call: the handler receives the message and must not return (it throws).
using FatalHandler = void (*)(const std::string& message);
void set_fatal_handler(FatalHandler handler);

// While an ErrorCapture lives, the thread that made it does not print or end: warning_at
// keeps each warning line (as it would print it, newline included) and fatal_error throws
// CapturedFailure with its message. Worker threads use it so that what their items report
// can be printed later, in item order.
struct CapturedFailure {
    std::string message;
};

class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    std::vector<std::string> take_warnings() { return std::move(warnings_); }

private:
    friend void warning_at(const std::string& subject, const std::string& message);
    friend void warning_text(const std::string& text);
    ErrorCapture* outer_;
    std::vector<std::string> warnings_;
};

// Writes captured warning lines to the standard error stream.
void print_warnings(const std::vector<std::string>& lines);
