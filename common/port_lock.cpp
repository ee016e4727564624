/*
 * Finds the lock file that another program keeps for a serial device and words it for an error
 * message. The search builds one file name from the device, tries it in each folder in turn and
 * stops at the first regular file. The start of that file gives the holder's process number and
 * perhaps its program, and the resulting PortLock is what the message is made from. Lock files are
 * only read here, not made or removed.
 */
#include "port_lock.h"

#include "path_text.h"
#include "system_calls.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>


namespace fs = std::filesystem;

namespace {

// A lock file is a few bytes; anything beyond is not read.
constexpr std::streamsize kLockTextLimit = 256;

std::string lockFileName(std::string device)
{
    if (device.starts_with("/dev/"))
        device.erase(0, 5);
    for (char& c : device)
        if (c == '/')
            c = '_';
    return "LCK.." + device;
}

std::string headOf(const fs::path& file, std::streamsize limit)
{
    // A file that cannot be opened reads as empty text, since gcount() is then 0; callers get no
    // error.
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(limit), '\0');
    in.read(text.data(), limit);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Printable text only: the name ends up on a terminal.
std::string printable(std::string text)
{
    std::string kept;
    // The cast matters: isprint() is undefined for the negative values a plain char may hold.
    for (char c : text)
        if (std::isprint(static_cast<unsigned char>(c)))
            kept += c;
    return kept;
}

}  // namespace

const std::vector<std::string>& portLockFolders()
{
    static const std::vector<std::string> folders{"/var/lock",       "/run/lock", "/etc/locks", "/var/spool/locks",
                                                  "/var/spool/uucp", "/tmp",      "/var/tmp",   "/var/lock/lockdev"};
    return folders;
}

std::optional<PortLock> findPortLock(const std::string& device, const std::vector<std::string>& folders)
{
    const std::string name = lockFileName(device);
    for (const std::string& folder : folders) {
        const fs::path file = filePath(folder) / name;
        std::error_code ec;
        // With the error code given, a folder that is missing or cannot be searched is passed over
        // instead of throwing.
        if (!fs::is_regular_file(file, ec))
            continue;
        PortLock lock;
        const fs::path resolved = fs::weakly_canonical(file, ec);
        lock.path = pathText(ec ? file : resolved);
        // "4711\nmarlisk-cli\nhost\n", or the process number alone, padded
        // with blanks.
        const std::string text = headOf(file, kLockTextLimit);
        std::size_t i = text.find_first_not_of(" \t");
        long pid = 0;
        // The bound is tested before each digit, so 99999999 takes one more and nothing exceeds
        // 999999999, which fits a 32-bit long. Without a leading digit pid stays 0.
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && pid < 100000000; ++i)
            pid = pid * 10 + (text[i] - '0');
        lock.pid = pid;
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) {
            const std::size_t next = text.find('\n', lineEnd + 1);
            // In "4711\nmarlisk-cli\nhost\n" the line ends are at 4 and 16, so 11 characters from
            // 5 are taken.
            lock.program = printable(text.substr(lineEnd + 1, next == std::string::npos ? std::string::npos
                                                                                         : next - lineEnd - 1));
        }
        // Where there is no /proc the name stays empty; printable() also drops the newline that
        // ends comm.
        if (lock.program.empty() && pid > 0)
            lock.program = printable(headOf("/proc/" + std::to_string(pid) + "/comm", 64));
        lock.ended = platform::processEnded(pid);
        return lock;
    }
    return std::nullopt;
}

std::string portHeldText(const PortLock& lock)
{
    std::string holder;
    if (lock.pid > 0)
        holder = "process " + std::to_string(lock.pid);
    if (!lock.program.empty())
        holder += (holder.empty() ? "" : " ") + lock.program;
    if (lock.ended)
        return "a lock file left behind by " + holder + ", which has ended, holds it: remove " + lock.path
               + " if no other program uses the port";
    return "another program holds it (lock file " + lock.path + (holder.empty() ? "" : ", " + holder) + ")";
}
