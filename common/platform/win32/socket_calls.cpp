// Socket calls on Windows: what Qt offers, and no more.

#include "socket_calls.h"

namespace platform {

// Winsock does not say how much of what it sent the peer has acknowledged.
qint64 unacknowledgedBytes(const QTcpSocket&)
{
    return 0;
}

void discardUnsentOnClose(QTcpSocket&) {}

void shutDownSending(QTcpSocket& socket)
{
    socket.disconnectFromHost();
}

}  // namespace platform
