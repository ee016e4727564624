#pragma once

#include "cli_options.h"

// The download modes (internal, anywhere, bootstrap) on one board or on
// several at once, on the QCoreApplication that main() made. Returns the
// exit status.
int runDownload(const CliOptions& options);
