#pragma once

// What the end-to-end tests of quellmark-cli share: its exit statuses and the
// example files (EXAMPLES_DIR is compiled into each such test).

#include <string>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNotStarted = 2;
inline constexpr int kExitUnknownId = 3;

#ifdef EXAMPLES_DIR
inline std::string example(const char* name)
{
    return std::string(EXAMPLES_DIR) + "/" + name;
}
#endif
