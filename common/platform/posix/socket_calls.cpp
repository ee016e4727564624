// Socket calls on Linux: the queue the system keeps for a TCP peer, SO_LINGER
// and a half-close.

#include "socket_calls.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

qint64 unacknowledgedBytes(const QTcpSocket& socket)
{
    int queued = 0;
    if (::ioctl(static_cast<int>(socket.socketDescriptor()), TIOCOUTQ, &queued) == 0)
        return queued;
    return 0;
}

void discardUnsentOnClose(QTcpSocket& socket)
{
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

void shutDownSending(QTcpSocket& socket)
{
    ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
}

}  // namespace platform
