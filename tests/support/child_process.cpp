/*
 * Runs a program as a child process with pipes on its stdin, stdout and stderr, and lets a test
 * talk to it under time limits. pump() is the one place that reads the child's output; the waiting
 * calls loop over it until their condition holds or their deadline passes, and the text gathers in
 * out_ and err_. reap() collects the exit status once and keeps it in exit_, after which the
 * process id is no longer signalled. A descriptor of -1 means closed throughout. The free
 * functions at the end find programs and translate a device path to a port name.
 */
#include "child_process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The default argument reads errno at the point of the call. Pass the error explicitly when
// another call may have changed errno since, or when the function returned its error instead of
// setting errno.
std::runtime_error systemError(const std::string& what, int error = errno) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// Never negative, because poll takes a negative timeout as "wait for ever", and capped so that the
// value fits an int. A passed deadline gives 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
}

// A pidfd becomes readable when the child ends, so waits need no polling loop.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A kernel that refuses the call gives -1 here, and pump() then falls back to short waits.
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// E2E_QUELLMARK_CLI for .../quellmark-cli: the variable that replaces a
// program under test.
std::string replacementVariable(std::string_view path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    std::string name = "E2E_";
    for (const char c : path.substr(path.rfind('/') + 1)) {
        name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// Takes the descriptor by reference and resets it, so closing twice does nothing and cannot hit a
// number that has been reused.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// The destructor does not run when a constructor throws, so the descriptors start() has already
// stored are closed here. SIGPIPE stays ignored in the whole test process from then on; a write to
// a dead child fails with EPIPE instead.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           Signals signalState) {
    // A child that dies while a test feeds its stdin must give the test an
    // error, not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        start(program, arguments, signalState);
    } catch (...) {
        closeAll();
        throw;
    }
}

void ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const Signals& signalState) {
    // Filled with -1 so that the cleanup below can tell which pipes were made before one failed.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other children. A stray copy of a write end would keep
    // the reader from ever seeing end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw systemError("cannot create pipes", error);
    }
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps just these three.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // posix_spawn can put a signal back to its default action, not ignore it:
    // an ignored one is inherited, so this process ignores it for the moment.
    sigset_t defaults;
    // An ignored signal stays ignored across exec, and the constructor ignores SIGPIPE here.
    // Without this set the child would start with that too.
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        sigaddset(&defaults, signal);
    }
    std::vector<std::pair<int, struct sigaction>> kept;
    for (int signal : signalState.ignored) {
        // Left in the set, the signal would be put back to its default in the child, undoing the
        // ignore below.
        sigdelset(&defaults, signal);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        ::sigaction(signal, &ignore, &previous);
        kept.emplace_back(signal, previous);
    }
    sigset_t blocked;
    // The mask is set even when the list is empty, so the child does not inherit the signals
    // blocked in the calling thread.
    sigemptyset(&blocked);
    for (int signal : signalState.blocked) {
        sigaddset(&blocked, signal);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &blocked);

    // The path is used as it is, with no search through PATH. The error comes back as the result,
    // not in errno.
    const int result = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Put back before the result is looked at, so a failed start also leaves this process's signal
    // handling as it was.
    for (const auto& [signal, action] : kept) {
        ::sigaction(signal, &action, nullptr);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in this process by now; an open copy of out[1] or err[1] here
    // would keep pump() from seeing end of file.
    if (result != 0) {
        pid_ = -1;
        throw systemError("cannot start " + program, result);
    }
    // pump() reads until nothing is left and writeStdin() must not hang on a full pipe, so both
    // need calls that return at once. The child's own ends stay blocking.
    for (int fd : {stdin_, stdout_, stderr_}) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    pidFd_ = openPidFd(pid_);
}

// A child still running is killed and then waited for, so that neither it nor a zombie outlives
// the test.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    closeAll();
}

void ChildProcess::closeAll() {
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
    closeFd(pidFd_);
}

// Waits at most `timeout` for output or the child's end, then takes whatever both pipes hold. It
// may return early with nothing new, so callers check their condition in a loop.
void ChildProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[3];
    nfds_t count = 0;
    if (stdout_ >= 0) {
        fds[count++] = pollfd{stdout_, POLLIN, 0};
    }
    if (stderr_ >= 0) {
        fds[count++] = pollfd{stderr_, POLLIN, 0};
    }
    if (pidFd_ >= 0 && !exit_) {
        fds[count++] = pollfd{pidFd_, POLLIN, 0};
    }
    // With nothing to watch, poll would return at once and the caller's loop would spin; a sleep
    // of up to 20 ms stands in until the child is reaped.
    if (count == 0) {
        if (!exit_ && timeout.count() > 0) {
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(timeout.count(), 20)));
        }
        return;
    }
    // Without a pidfd the end of the child is noticed by checking now and then.
    const auto limit = pidFd_ < 0 && !exit_ ? std::min<long long>(timeout.count(), 20) : timeout.count();
    const int ready = ::poll(fds, count, static_cast<int>(std::max<long long>(limit, 0)));
    // An interrupted poll is no failure: the reads below do not block and find what there is.
    if (ready < 0 && errno != EINTR) {
        throw systemError("poll on the child's pipes");
    }
    char buffer[65536];
    // Pointers to the members, so that closeFd() marks the member itself as closed. Both pipes are
    // tried whatever poll reported.
    for (auto [fd, text] : {std::pair{&stdout_, &out_}, std::pair{&stderr_, &err_}}) {
        while (*fd >= 0) {
            const ssize_t n = ::read(*fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // 0 means that every writer has closed the pipe. It is tested before errno, which a
            // read returning 0 does not set. EAGAIN only means empty for now, so the pipe stays
            // open.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                closeFd(*fd);
            }
            break;
        }
    }
}

// Returns true once the exit status is known. A process can be waited for only once, so the status
// is kept and later calls answer from it.
bool ChildProcess::reap(bool block) {
    if (exit_) {
        return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means that the child is still running.
    if (result != pid_) {
        return false;
    }
    Exit exit;
    if (WIFEXITED(status)) {
        exit.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signaled = true;
        exit.signal = WTERMSIG(status);
    }
    exit_ = exit;
    closeFd(pidFd_);
    return true;
}

// lineStart_ marks how far lines were handed out while out_ keeps everything, so stdoutText()
// still returns the whole output. A last line without a newline is not returned as a line. A
// timeout of 0 looks only at output already read.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            std::string line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return line;
        }
        if (stdout_ < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        pump(std::chrono::milliseconds(remainingMs(deadline)));
    }
}

// False means that the pipe was closed, the write failed or time ran out; part of the text may
// have reached the child by then.
bool ChildProcess::writeStdin(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!text.empty()) {
        if (stdin_ < 0) {
            return false;
        }
        const ssize_t n = ::write(stdin_, text.data(), text.size());
        if (n > 0) {
            // A pipe may take only part of the text; the rest goes in the next round.
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // Keep draining the child's output while it is busy, so it cannot
        // block on a full stdout pipe while we block on its full stdin.
        pollfd fd{stdin_, POLLOUT, 0};
        ::poll(&fd, 1, std::min(remainingMs(deadline), 20));
        pump(std::chrono::milliseconds(0));
    }
    return true;
}

void ChildProcess::closeStdin() {
    closeFd(stdin_);
}

// Takes what the child has written so far before closing; its later writes find no reader.
void ChildProcess::closeStdout() {
    pump(std::chrono::milliseconds(0));
    closeFd(stdout_);
}

void ChildProcess::closeStderr() {
    pump(std::chrono::milliseconds(0));
    closeFd(stderr_);
}

// Calling it again is harmless: the kept status ends the loop at once and is returned again.
ChildProcess::Exit ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends. The result then shows the
            // signal as well as timedOut.
            reap(true);
            exit_->timedOut = true;
            break;
        }
        pump(std::chrono::milliseconds(remainingMs(deadline)));
    }
    // Output still in the pipes after the end; a grandchild holding them open
    // must not make the wait hang, so only what is there now is taken.
    pump(std::chrono::milliseconds(0));
    return *exit_;
}

// Searches everything stderr has given since the start, so text that came before the call counts
// too.
bool ChildProcess::waitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
        if (stderr_ < 0 || Clock::now() >= deadline) {
            return false;
        }
        pump(std::chrono::milliseconds(remainingMs(deadline)));
    }
    return true;
}

bool ChildProcess::ended() {
    return reap(false);
}

// Once the child is reaped its process id may belong to another process, so nothing is sent.
bool ChildProcess::sendSignal(int signal) {
    return !exit_ && ::kill(pid_, signal) == 0;
}

// The reference is to the growing buffer, so later calls that read more output change what it
// shows.
const std::string& ChildProcess::stdoutText() {
    pump(std::chrono::milliseconds(0));
    return out_;
}

const std::string& ChildProcess::stderrText() {
    pump(std::chrono::milliseconds(0));
    return err_;
}

ProgramRun runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout) {
    ChildProcess child(program, arguments);
    // Closed at once, so a program that reads its stdin sees end of file instead of waiting until
    // the timeout.
    child.closeStdin();
    ProgramRun run;
    run.exit = child.wait(timeout);
    run.out = child.stdoutText();
    run.err = child.stderrText();
    return run;
}

std::string builtProgram(const char* path) {
    if (path == nullptr || *path == '\0') {
        throw std::runtime_error("no program path was compiled into this test");
    }
    // A variable that is set but empty counts as not set. The check below applies to whichever
    // path was chosen.
    if (const char* replacement = std::getenv(replacementVariable(path).c_str());
        replacement != nullptr && *replacement != '\0') {
        path = replacement;
    }
    if (::access(path, X_OK) != 0) {
        throw systemError(std::string("program under test not found or not executable: ") + path);
    }
    return path;
}

std::optional<std::string> installedProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        // For "/usr/bin:/bin" the colon is at 8: the folder is "/usr/bin" and 9 characters are
        // dropped, leaving "/bin". With no colon left, both limits stop at the end of the text.
        const std::size_t colon = std::min(folders.find(':'), folders.size());
        const std::string folder(folders.substr(0, colon));
        folders.remove_prefix(std::min(colon + 1, folders.size()));
        // An empty entry in PATH stands for the current folder.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Under Wine a serial port is a link in dosdevices: if com5 points to the device, the result is
// "COM5". Outside Wine, or with no matching link, the device path comes back unchanged.
std::string portNameOf(const std::string& device) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') {
        return device;
    }
    std::error_code error;
    // With the error_code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(prefix) / "dosdevices", error)) {
        const std::string name = entry.path().filename().string();
        // The link's text is compared as written, without resolving it, so it must name the device
        // by exactly the same path.
        if (!name.starts_with("com") || !entry.is_symlink(error)
            || std::filesystem::read_symlink(entry.path(), error) != device) {
            continue;
        }
        std::string port;
        for (const char c : name) {
            port += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return port;
    }
    return device;
}
