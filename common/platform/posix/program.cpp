// The program's own settings on Linux.

#include "system_calls.h"

#include <sys/prctl.h>

namespace platform {

// The default 50 us timer slack would show up as delay in paced bytes.
void sharpenTimers()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace platform
