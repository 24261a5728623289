#pragma once
// A program started as this process's child, ended and reaped when the object goes: a helper
// that must not outlive the program that started it. Its standard output comes back through a
// pipe (ReadLine), its standard input is /dev/null and its standard error is shared with ours.
// It is sent SIGTERM should this process die without ending it (the thread that starts it must
// live as long as the process: the kernel ties that signal to the starting thread).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>

class ChildProcess {
public:
    // Starts program (a path; PATH is not searched) with the arguments after argv[0]. started()
    // tells whether it runs; else startError() is the errno of what failed (ENOENT for a
    // program that does not exist, EACCES for one that cannot be run, ...).
    ChildProcess(const std::string& program, std::span<const std::string> args);
    // Terminate() with the default grace.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int startError() const { return startError_; }
    pid_t pid() const { return pid_; }

    // Whether the child still runs; one that has ended is reaped here.
    bool Running();
    // The raw wait status once the child has ended and been reaped.
    std::optional<int> Status() const { return status_; }
    // Waits up to `within` for the child to end; true once it has (and is reaped).
    bool WaitForExit(std::chrono::milliseconds within);

    struct Line {
        enum class End { Line, Closed, TimedOut };
        End end = End::TimedOut;
        std::string text;  // without the line feed; what came before the end otherwise
    };
    // Reads the child's output up to the next line feed, for at most `within`. Closed: the child
    // closed its output (most often: it ended) before a whole line came.
    Line ReadLine(std::chrono::milliseconds within);
    // Stops reading the child's output; what it writes later fails with EPIPE.
    void CloseOutput();

    // SIGTERM, then SIGKILL if it has not ended within `grace`; reaped either way. Nothing
    // happens for a child that has already been reaped or never started.
    void Terminate(std::chrono::milliseconds grace = kDefaultGrace);

    static constexpr std::chrono::milliseconds kDefaultGrace{2000};

private:
    pid_t pid_ = -1;
    int startError_ = 0;
    int output_ = -1;      // read end of the child's standard output
    std::string pending_;  // bytes read past the last line returned
    bool ended_ = false;   // reaped (its status in status_ unless someone else reaped it)
    std::optional<int> status_;
};
