#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// A program under test, started as a child process for end-to-end tests: its
// stdin, stdout and stderr are pipes owned by this object; every wait has a
// deadline (poll, never sleep); a child still running at destruction is
// killed and reaped.
//
// Programs built by the project are best found through a compile definition:
//   target_compile_definitions(my_e2e PRIVATE
//       VIRTUAL_TARGET_PATH="$<TARGET_FILE:virtual-target>")
//   ChildProcess target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "monitor"});
//   const auto device = target.readLine(std::chrono::seconds(5));
class ChildProcess {
public:
    struct Exit {
        bool timedOut = false;  // still running at the deadline, then killed
        bool signaled = false;  // ended by a signal (see `signal`)
        int code = -1;          // exit status when it ended normally
        int signal = 0;

        bool exitedWith(int status) const { return !timedOut && !signaled && code == status; }
    };

    // The signal state the child starts with. Every signal not named here
    // starts at its default action, as a shell starts a program (SIGPIPE
    // too, which this process ignores).
    struct Signals {
        std::vector<int> ignored;  // as nohup leaves SIGHUP, a shell a background job's SIGINT
        std::vector<int> blocked;  // held back until the program unblocks them
    };

    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, Signals signalState = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next complete line of stdout, without its line feed; none when the
    // deadline passes or stdout ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Feeds stdin; false when the child does not take it within the deadline
    // or has closed it. closeStdin() gives the child end of input.
    bool writeStdin(std::string_view text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void closeStdin();
    // The reader of stdout or stderr goes away, as `| head` does: the child's
    // writes there fail from now on (or its SIGPIPE ends it).
    void closeStdout();
    void closeStderr();

    // Waits for the child to end, collecting its output; kills it when the
    // deadline passes. Further calls return the same result.
    Exit wait(std::chrono::milliseconds timeout);

    bool sendSignal(int signal);
    pid_t pid() const { return pid_; }
    // True once the child has ended (then wait() returns at once).
    bool ended();

    // Waits until stderr holds `text`; false when the deadline passes or
    // stderr ends first.
    bool waitForStderr(std::string_view text, std::chrono::milliseconds timeout);

    // Everything the child wrote so far (lines already read included).
    const std::string& stdoutText();
    const std::string& stderrText();

private:
    void start(const std::string& program, const std::vector<std::string>& arguments, const Signals& signalState);
    // Reads whatever the pipes hold; waits up to `timeout` for something to
    // happen when `timeout` is positive.
    void pump(std::chrono::milliseconds timeout);
    bool reap(bool block);
    void closeAll();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0;
    std::optional<Exit> exit_;
};

// What a program run to its end left behind.
struct ProgramRun {
    ChildProcess::Exit exit;
    std::string out;
    std::string err;
};

// Runs `program` with its input closed (end of input at once) until it ends;
// killed when `timeout` passes.
ProgramRun runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout);

// `path` when it names an executable file; throws std::runtime_error with a
// clear message otherwise (a test built without the program it drives).
// The environment may put another program in its place: E2E_QUELLMARK_CLI
// for .../quellmark-cli, E2E_MARLISK_CLI for .../marlisk-cli (a launcher that
// runs the Windows build under Wine, tests/windows/run-under-wine.sh).
std::string builtProgram(const char* path);

// The name by which the program under test knows `device`: the device
// itself, unless the program runs under Wine (WINEPREFIX is set) with a COM
// port that Wine's device map links to the device.
std::string portNameOf(const std::string& device);

// An installed program found on PATH (srec_cat, objcopy), for tests that use
// outside tools to make their input; none when it is not installed.
std::optional<std::string> installedProgram(std::string_view name);
