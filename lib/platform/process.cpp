/*
 * Both entry points share one path that flushes the standard streams, starts the child with this
 * process's environment, blocks until it ends and reduces its wait status to a single exit number.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace {

int wait_for(pid_t child) {
    int status = 0;
    // A signal handled here can interrupt the wait while the child still runs, so EINTR waits
    // again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kNotStarted;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kNotStarted;
}

int spawn_and_wait(const std::vector<std::string>& argv, bool search_path) {
    if (argv.empty()) return kNotStarted;
    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which must stay unchanged until the spawn
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Output written so far must reach its destination before the child's.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    int failed = search_path ? posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ)
                             : posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ);
    if (failed != 0) return kNotStarted;
    return wait_for(child);
}

}  // namespace

int run_shell_command(const std::string& command_line) {
    return spawn_and_wait({"/bin/sh", "-c", command_line}, false);
}

int run_program(const std::vector<std::string>& argv) { return spawn_and_wait(argv, true); }
