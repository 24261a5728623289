#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Tells the parent why the child could not become the program, and ends the child.
[[noreturn]] void FailChild(int errorWrite, int error) {
    [[maybe_unused]] const ssize_t ignored = ::write(errorWrite, &error, sizeof error);
    ::_exit(127);
}

// The child's side of fork, up to exec. The parent has other threads, whose locks the child's
// copy of memory may hold: only async-signal-safe calls from here on, nothing that allocates.
[[noreturn]] void BecomeChild(const char* path, char* const argv[], int outRead, int outWrite, int errorWrite,
                              pid_t parent) {
    auto fail = [errorWrite](int error) { FailChild(errorWrite, error); };
    // Ended with the parent, should it die without ending us.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // It may have died before that took effect; then no signal would ever come.
    if (::getppid() != parent) ::_exit(1);

    // Blocked and ignored signals survive exec: the program starts with the defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &byDefault, nullptr);  // fails harmlessly for KILL, STOP

    ::close(outRead);
    if (outWrite == STDOUT_FILENO) {
        ::fcntl(outWrite, F_SETFD, 0);  // keep it across exec
    } else if (::dup2(outWrite, STDOUT_FILENO) < 0) {
        fail(errno);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) fail(errno);
    if (null != STDIN_FILENO) {
        if (::dup2(null, STDIN_FILENO) < 0) fail(errno);
        ::close(null);
    }
    // Nothing else of ours reaches the program (a descriptor opened without O_CLOEXEC, such as
    // a lock, would otherwise stay held for as long as it runs).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, environ);
    FailChild(errorWrite, errno);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, std::span<const std::string> args) {
    // Everything the child needs, made before fork.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2];
    int error[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        startError_ = errno;
        return;
    }
    if (::pipe2(error, O_CLOEXEC) != 0) {
        startError_ = errno;
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) BecomeChild(program.c_str(), argv.data(), out[0], out[1], error[1], parent);
    const int forkError = errno;
    ::close(out[1]);
    ::close(error[1]);
    if (pid < 0) {
        startError_ = forkError;
        ::close(out[0]);
        ::close(error[0]);
        return;
    }
    // The error pipe closes at a successful exec; before that the child writes why it failed.
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(error[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(error[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        startError_ = childError;
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    Terminate();
    CloseFd(output_);
}

bool ChildProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) status_ = status;
    ended_ = true;  // reaped now, or (ECHILD) by someone else
    return false;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    auto pause = std::chrono::milliseconds(1);
    while (Running()) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

ChildProcess::Line ChildProcess::ReadLine(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
            Line line{Line::End::Line, pending_.substr(0, lf)};
            pending_.erase(0, lf + 1);
            return line;
        }
        if (output_ < 0) return {Line::End::Closed, std::exchange(pending_, {})};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {Line::End::TimedOut, pending_};
        pollfd p{output_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return {Line::End::TimedOut, pending_};
        char buffer[512];
        const ssize_t n = ready < 0 ? -1 : ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            CloseFd(output_);
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::CloseOutput() { CloseFd(output_); }

void ChildProcess::Terminate(std::chrono::milliseconds grace) {
    if (Running()) {
        ::kill(pid_, SIGTERM);
        if (!WaitForExit(grace)) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid_, &status, 0);
            } while (r < 0 && errno == EINTR);
            if (r == pid_) status_ = status;
            ended_ = true;
        }
    }
    CloseFd(output_);
}
