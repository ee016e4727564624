/*
 * Drives one or several boards on a single event loop, from their log files to the closing table.
 * The constructor settles ports and log paths, openLogs opens the files, place hands each file to
 * its board, and run starts the boards and waits. A board reports its end through the callback it
 * got from place, and the loop quits once all are done. openLogs has to come before place, or the
 * boards get no log file.
 */
#include "board_runner.h"

#include "cli_exit.h"
#include "cli_say.h"
#include "console.h"
#include "gang_outputs.h"
#include "path_text.h"
#include "port_backend.h"
#include "serial_port.h"
#include "session_record.h"
#include "shown_text.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// The boards' status lines are redrawn this often at most.
constexpr int kStatusMs = 200;

std::vector<std::string> resolvedPorts(const std::vector<std::string>& arguments)
{
    std::vector<std::string> ports;
    for (const std::string& argument : arguments)
        ports.push_back(resolvePortArgument(argument));
    return ports;
}

std::filesystem::path logFolder(const std::optional<std::string>& logDir)
{
    return filePath(logDir.value_or("."));
}

}  // namespace

// Members are initialized in the order of their declaration: several() reads ports_, and
// statusLines_ reads live_, so each must stay declared before its user.
BoardRunner::BoardRunner(const std::vector<std::string>& ports, const std::optional<std::string>& logDir)
    : ports_(resolvedPorts(ports)),
      logDir_(logDir),
      live_(several() && isTerminal(stdout)),
      statusLines_(stdout, live_ ? terminalColumns(stdout) : 80)
{
    // One board without a log folder gets no path, which openLogs takes as nothing to open.
    if (several() || logDir_)
        for (const std::string& name : logFileNames(ports_))
            logPaths_.push_back(pathText(logFolder(logDir_) / filePath(name)));
}

BoardRunner::~BoardRunner()
{
    // A file that place handed out is null here, so only those no board took are closed.
    for (std::FILE* file : logFiles_)
        if (file)
            std::fclose(file);
}

std::vector<NamedFile> BoardRunner::outputs() const
{
    std::vector<NamedFile> files;
    for (const std::string& path : logPaths_)
        files.push_back({"the log file", path});
    // The folder the logs go to is made before the session, in the record's
    // way if it has the same name.
    if (logDir_)
        files.push_back({"the log folder", *logDir_});
    return files;
}

std::string BoardRunner::logClash(const std::vector<NamedFile>& inputs) const
{
    for (const std::string& path : logPaths_)
        if (const std::optional<NamedFile> same = sameFileAmong(path, inputs))
            return "cannot write the log file " + path + ": " + sameFileReason(*same);
    return {};
}

std::string BoardRunner::openLogs()
{
    if (logPaths_.empty())
        return {};
    const std::filesystem::path folder = logFolder(logDir_);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return "cannot make the log folder " + pathText(folder) + ": " + made.message();
    for (const std::string& path : logPaths_) {
        // Files opened before a failure stay in logFiles_ for the destructor to close.
        std::FILE* file = openFile(path, "wb");
        if (!file)
            return "cannot write the log file " + path + ": " + std::strerror(errno);
        logFiles_.push_back(file);
    }
    return {};
}

BoardPlace BoardRunner::place(std::size_t board)
{
    BoardPlace place;
    place.port = ports_[board];
    place.alone = !several();
    if (board < logFiles_.size()) {
        // Leaving null behind gives the file a single owner; a second call for the same board
        // would get no file.
        place.logFile = std::exchange(logFiles_[board], nullptr);
        place.logPath = logPaths_[board];
    }
    // Both callbacks hold this runner's address, so a board must not call them once the runner is
    // gone.
    place.say = [this, port = place.port](const std::string& text) { say(port, text); };
    place.ended = [this] { boardEnded(); };
    return place;
}

void BoardRunner::say(const std::string& port, const std::string& text)
{
    statusLines_.erase();
    ::say(shownText(several() && !text.starts_with(port) ? port + ": " + text : text));
}

void BoardRunner::boardEnded()
{
    // A board must already answer done() with true when it calls ended, or the last one's call
    // leaves the loop running.
    if (std::all_of(boards_.begin(), boards_.end(), [](const Board* board) { return board->done(); }))
        loop_.quit();
}

void BoardRunner::drawStatus()
{
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const std::string& port : ports_)
        width = std::max(width, names.emplace_back(shownText(port)).size());
    std::vector<std::string> lines;
    // Pads by size so the texts line up: with names of 4 and 7 characters, the first is followed
    // by 7 - 4 + 2 = 5 spaces, the second by 2.
    for (std::size_t i = 0; i < boards_.size(); ++i)
        lines.push_back(names[i] + std::string(width - names[i].size() + 2, ' ') + boards_[i]->statusText());
    statusLines_.draw(lines);
}

int BoardRunner::run(const std::vector<Board*>& boards, std::string_view amountHeading)
{
    boards_ = boards;
    // One board has nothing else to wait for: its port waits in the read
    // itself, and the board's answers reach it without a turn of the event
    // loop. Several share the event loop's wait.
    setLocalPortsWaitInRead(boards.size() == 1);
    QTimer statusTimer;
    if (live_) {
        QObject::connect(&statusTimer, &QTimer::timeout, [this] { drawStatus(); });
        statusTimer.start(kStatusMs);
    }
    int signal = 0;
    const QMetaObject::Connection heard
        = QObject::connect(&interrupts_, &InterruptWatch::interrupted, [this, &signal](int caught) {
              signal = caught;
              for (Board* board : boards_)
                  board->interrupt(caught);
          });
    // Each board starts from the event loop, so one board's wait (a
    // --before hold) lets the others start meanwhile.
    for (Board* board : boards_) {
        // The zero timer fires only inside exec(). Started directly, a board that ended at once
        // would call quit() before the loop runs, where it has no effect, and exec() would then
        // wait for an end already reported.
        QTimer::singleShot(0, &loop_, [board] {
            if (InterruptWatch::caught() == 0)
                board->start();
        });
    }
    loop_.exec();
    statusTimer.stop();
    // The handler writes to the local signal by reference, so it must not outlive this call.
    QObject::disconnect(heard);
    // Boards heed a signal at their next event, which may end them all
    // before the watch reports it.
    if (signal == 0)
        signal = InterruptWatch::caught();

    std::vector<int> statuses;
    for (const Board* board : boards_)
        statuses.push_back(board->outcome().exitStatus);
    // A signal outranks the boards' own results: after SIGINT, number 2, the run ends with 128 + 2
    // = 130 even if each board succeeded.
    const int status = signal != 0 ? InterruptWatch::exitStatusFor(signal) : worstExitStatus(statuses);
    statusLines_.erase();
    if (several()) {
        std::vector<BoardRow> rows;
        for (const Board* board : boards_) {
            const BoardOutcome& outcome = board->outcome();
            rows.push_back({outcome.port, outcome.verdict, board->amountText(), outcome.seconds});
        }
        writeText(stdout, formatBoardTable(rows, amountHeading));
    }
    if (signal != 0)
        ::say(interruptedWithPortsClosed(signal, several()));
    return status;
}
