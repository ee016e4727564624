#pragma once

// A device that a user might pick as a file: its reading never ends on POSIX
// (/dev/zero); on Windows the null device, which every folder holds.
#ifdef _WIN32
inline constexpr const char* kDevicePath = "NUL";
#else
inline constexpr const char* kDevicePath = "/dev/zero";
#endif
