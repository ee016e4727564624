#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Paths travel through the cores as text in UTF-8, as the windows and the
// command lines hand them over. These turn such a text into a file system
// path and back, so that a name with letters beyond ASCII reaches the same
// file everywhere: on Windows a path made from plain char text would be read
// in the ANSI code page instead. Text that is not UTF-8 is taken in the
// system's own narrow encoding, as before.
std::filesystem::path filePath(std::string_view text);
std::string pathText(const std::filesystem::path& path);
// std::fopen for such a text.
std::FILE* openFile(std::string_view text, const char* mode);

// Whether the name is one the system keeps for a device in every folder.
// Windows: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9
// in any case, also with an extension, and every name under \\.\ (a serial
// port given as a file would be opened, and its reading would never end).
// Elsewhere devices are files in /dev, which std::filesystem::status tells.
bool isReservedDeviceName(std::string_view text);
