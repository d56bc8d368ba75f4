#include "error/error.h"

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>

namespace {

std::mutex& temporaries_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& temporaries() {
    static std::set<std::string> paths;
    return paths;
}

FatalHandler fatal_handler = nullptr;

// Text results go to the standard output: a run whose results could not all be written there
// (a full disk, a closed pipe) must not end with status 0.
void check_standard_output_at_exit() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("standard output : file not stored.\n", stderr);
        std::_Exit(1);
    }
}

const bool standard_output_checked = (std::atexit(check_standard_output_at_exit), true);

// Programs read slice after slice of one size: blocks of up to 512 MB come from the heap and
// stay there once freed (up to 1 GB at its top), so that the next slice reuses the same memory
// instead of mapping, faulting in and zeroing fresh pages for every image.
const bool allocator_configured = (mallopt(M_MMAP_THRESHOLD, 512 << 20),
                                   mallopt(M_TRIM_THRESHOLD, 1 << 30), true);

thread_local ErrorCapture* capture = nullptr;

void remove_temporaries() {
    std::lock_guard<std::mutex> lock(temporaries_mutex());
    for (const std::string& path : temporaries()) std::remove(path.c_str());
    temporaries().clear();
}

}  // namespace

void register_temporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries_mutex());
    temporaries().insert(path);
}

void release_temporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries_mutex());
    temporaries().erase(path);
}

void set_fatal_handler(FatalHandler handler) { fatal_handler = handler; }

void fatal_error(const std::string& message) {
    if (capture) throw CapturedFailure{message};
    if (fatal_handler) {
        fatal_handler(message);
        std::abort();  // a handler must not return
    }
    // Only the first failing thread reports; any other waits here until the process is gone.
    static std::mutex report_mutex;
    report_mutex.lock();
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    remove_temporaries();
    // _Exit: no static destructors run while other threads may still use them.
    std::_Exit(1);
}

int run_with_allocation_message(int (*body)(int argc, char** argv), int argc, char** argv,
                                const char* allocation_message) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        fatal_error(allocation_message);
    } catch (const std::length_error&) {  // a size beyond what a container can hold
        fatal_error(allocation_message);
    }
}

void fatal_error_at(const std::string& subject, const std::string& message) {
    fatal_error(subject + " : " + message);
}

void warning_at(const std::string& subject, const std::string& message) {
    if (capture) {
        capture->warnings_.push_back(subject + " : " + message + " (warning).\n");
        return;
    }
    std::fprintf(stderr, "%s : %s (warning).\n", subject.c_str(), message.c_str());
}

void warning_text(const std::string& text) {
    if (capture) {
        capture->warnings_.push_back(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
}

ErrorCapture::ErrorCapture() : outer_(capture) { capture = this; }

ErrorCapture::~ErrorCapture() { capture = outer_; }

void print_warnings(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fputs(line.c_str(), stderr);
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}
