#pragma once

// The calls on a network port's socket that Qt does not offer, for the
// closing step of NetworkPortBackend.

#include <QTcpSocket>

namespace platform {

// Bytes the system still holds for the peer that the peer's machine has not
// acknowledged. Windows does not tell them: there it gives 0, and the
// closing step waits only for what Qt still holds.
qint64 unacknowledgedBytes(const QTcpSocket& socket);

// Makes the connection end with a reset when the socket closes, dropping
// what the system still holds for the peer. Windows has no such call here:
// it does nothing, and the system goes on offering that data until it gives
// up.
void discardUnsentOnClose(QTcpSocket& socket);

// Our side of the stream ends; the server may still send. On Windows Qt's
// own disconnect does it, which closes the socket once Qt's queue is out.
void shutDownSending(QTcpSocket& socket);

}  // namespace platform
