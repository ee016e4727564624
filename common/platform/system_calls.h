#pragma once

// The calls that differ between the systems this project is built for, behind
// one set of names. Each system has one file per concern in its own folder
// (posix/, win32/), and CMake builds the folder of the system it builds for;
// the rest of the code asks these and never the system's macros. Where a
// whole function of an interface differs (console.h, path_text.h's openFile
// and isReservedDeviceName), each system's file defines it directly.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct InputFile;

namespace platform {

// --- files -------------------------------------------------------------------

// Writes `contents` to a fresh file beside `destination`, flushed to disk,
// and moves it over `destination`, whose permissions (on Windows: hidden and
// system attributes) the new file keeps. The system's reason when a step
// fails; empty on success, and only then is `destination` replaced.
std::string replaceFile(const std::filesystem::path& destination, std::string_view contents);
// Why an existing regular file may not be replaced; empty when it may.
std::string existingFileRefusal(const std::filesystem::path& file);
// Makes a fresh file beside `file` and removes it again; the system's reason
// when that fails, empty when it works.
std::string newFileRefusal(const std::filesystem::path& file);
// Reads an input that is not a folder or a known device to its end (see
// readInputFile).
InputFile readWholeFile(const std::filesystem::path& name, std::size_t limit, const std::function<bool()>& stopped);
// 1 for stdout, 2 for stderr, when it goes to the file at `path`; else 0.
int standardStreamAt(const std::filesystem::path& path);
// Whether two existing names are one file, by the system's identity of it
// (device and inode; volume and file index), whatever their spelling.
bool sameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether a program may make files in `folder` (access lists included).
bool folderTakesNewFiles(const std::string& folder);
// Whether the program in `folder` was put there by the installer, which
// leaves its uninstaller beside it (`uninstaller`).
bool isInstalledCopy(const std::string& folder, std::string_view uninstaller);
// Whether `c` ends a folder's name in a path the user gives.
bool isPathSeparator(char c);
// The separator this system writes between a folder and a name.
char pathSeparator();
// The per-user folder of a program's settings, as the user finds it on this
// system ("~/.config/NAME").
std::string userSettingsFolderText(std::string_view program);

// --- serial ports ------------------------------------------------------------

// The system's name of port number n, counted from 1.
std::string portNameForNumber(int number);
// Whether two port names that are not network URLs reach the same device.
bool sameDevice(const std::string& a, const std::string& b);
// Whether the process `pid` has ended; false when that cannot be known.
bool processEnded(long pid);
// What --verbose says where low-latency mode does not apply.
const char* lowLatencyNotApplicable();

// --- the console -------------------------------------------------------------

// Besides what console.h declares, which each system's console.cpp defines:
// Writes all of `text` to `stream`, whose stdio buffer is empty: 0, or the
// system's error number.
int writeStream(std::FILE* stream, std::string_view text);

// --- the simulator -----------------------------------------------------------

// Timers of this process wake as close to their time as the system allows
// (paced bytes are due every few tens of microseconds).
void sharpenTimers();

}  // namespace platform
