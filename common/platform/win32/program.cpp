// The program's own settings on Windows.

#include "system_calls.h"

namespace platform {

// Nothing to set: the simulator, the only program that asks, is not built
// for Windows.
void sharpenTimers() {}

}  // namespace platform
