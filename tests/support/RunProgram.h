// Test helper: a program run to its end (no shell), with a little text on its standard input and
// changes to its environment, and what it wrote to standard output and standard error.
//
// The input goes into the pipe in one write before anything is read, so it must fit in a pipe
// (64 KiB on Linux) unless the program reads all of it before it writes. Standard output is
// drained first, then standard error: a program that fills the error pipe before it is done
// with its output would block, and the programs run here write little to standard error.
// There is no time limit; a program that does not end holds the test until CTest's own.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_programs {

// `name` set to `value` in the program's environment, or unset when `value` is none.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};
// Applied in order, after the program's environment is copied from the test's.
using EnvironmentChanges = std::vector<EnvironmentChange>;

// Times in UTC, the C locale, and none of the settings that choose the panel's languages and
// system encoding: the programs' texts read the same on every machine.
inline const EnvironmentChanges kPlainEnvironment = {
    {"TZ", "UTC"},
    {"LANG", "C"},
    {"PDE_LANGUAGES", std::nullopt},
    {"PDE_SYSTEM_ENCODING", std::nullopt},
};

// Where the program's standard output goes: a pipe the helper reads, /dev/full (every write
// fails, "no space left"), or nowhere (closed).
enum class StandardOutput { Pipe, Full, Closed };

struct ProgramOutcome {
    // The exit status; 128 plus the signal's number when a signal ended the program; 127 when it
    // could not be started; -1 when the pipes or the process could not be made.
    int status = -1;
    std::string out, err;
};

// Runs `program` (a path, not looked up in PATH) with `arguments`, `input` on its standard
// input and `environment` applied to the test's; its standard output goes to `output` (out
// stays empty unless that is the pipe).
inline ProgramOutcome runProgram(const std::string& program, std::vector<std::string> arguments,
                                 const std::string& input = "",
                                 const EnvironmentChanges& environment = {},
                                 StandardOutput output = StandardOutput::Pipe);

// ---- end of the helper's interface ----------------------------------------------------------

namespace detail {

inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

}  // namespace detail

inline ProgramOutcome runProgram(const std::string& program, std::vector<std::string> arguments,
                                 const std::string& input, const EnvironmentChanges& environment,
                                 StandardOutput output) {
    // The arguments and the environment are made before fork: in a test with threads, the child
    // of fork may only make async-signal-safe calls (an allocation can wait forever on a lock
    // another thread held at the fork).
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const EnvironmentChange& change : environment)
            changed = changed || change.name == name;
        if (!changed) variables.push_back(variable);
    }
    // the changes in order: the last one of a name counts
    for (std::size_t i = 0; i < environment.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < environment.size(); ++j)
            later = later || environment[j].name == environment[i].name;
        if (environment[i].value && !later)
            variables.push_back(environment[i].name + "=" + *environment[i].value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        return {};
    }
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (output == StandardOutput::Full) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0) _exit(127);
            dup2(full, 1);
            close(full);
        } else if (output == StandardOutput::Closed) {
            close(1);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program may end without reading its input (a backend that fails at once): the write
    // then fails with EPIPE, and the SIGPIPE it raises is this thread's, blocked and taken here,
    // never the test's end.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    if (write(in[1], input.data(), input.size()) < 0 && errno == EPIPE) {
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(in[1]);
    ProgramOutcome result;
    result.out = detail::readAll(out[0]);
    result.err = detail::readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace testing_programs
