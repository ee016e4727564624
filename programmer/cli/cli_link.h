#pragma once

#include "cli_options.h"
#include "cli_settings.h"

// The three commands of marlisk-cli over a real port. Each returns the exit
// status: 0 done (verify: equal), 1 verify found a difference, 2 a file or
// port error, 4 no complete answer within the timeout.
namespace CliExit {
inline constexpr int kOk = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kError = 2;
inline constexpr int kNoAnswer = 4;
}  // namespace CliExit

int RunUpload(const CliOptions& options, const LinkChoice& link);
int RunVerify(const CliOptions& options, const LinkChoice& link);
int RunTerminal(const CliOptions& options, const LinkChoice& link);
