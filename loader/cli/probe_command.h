#pragma once

#include "cli_options.h"

// probe: the turn-around of a loop-back plug on the port, and what it costs
// a download. Returns the exit status: 2 when nothing echoes.
int runProbe(const CliOptions& options);
