#include "qt_terminal_port.h"

#include "terminal_view.h"

#include <QMetaObject>

QtTerminalPort::QtTerminalPort(TerminalView* view, QObject* parent) : QObject(parent), view_(view)
{
    settings_[kHistorySetting] = view_ ? view_->historyLimit() : kDefaultHistoryLines;
    port_.setCommHandler([this] {
        if (port_.commEvent() != CommEvent::Receive)
            return;
        receive(port_.readInput());
        // Bytes the port read while a handler let events through get no
        // readyRead of their own (Qt does not raise it recursively).
        if (port_.isOpen() && PortBytes(port_).bytesAvailable() > 0)
            port_.notifyLaterIfUnread();
    });
    connect(&port_, &QtSerialPort::bytesWritten, this, [this] { onBytesWritten(); });
    connect(&port_, &QtSerialPort::portError, this, [this](const QString& reason) {
        if (errorHandler_)
            errorHandler_(reason.toStdString());
    });
    if (view_) {
        view_->setKeyHandler([this](const Bytes& bytes) {
            if (!capturing_ && port_.isOpen())
                port_.write(bytes);
        });
    }
}

QtTerminalPort::~QtTerminalPort()
{
    if (view_)
        view_->setKeyHandler({});
}

void QtTerminalPort::setSetting(int number, long value)
{
    settings_[number] = value;
    if (number == kHistorySetting && view_)
        view_->setHistoryLimit(static_cast<int>(std::clamp(value, 0L, 1000000L)));
}

long QtTerminalPort::setting(int number) const
{
    const auto it = settings_.find(number);
    return it == settings_.end() ? 0 : it->second;
}

std::string QtTerminalPort::settingText(int number) const
{
    const auto it = texts_.find(number);
    return it == texts_.end() ? std::string() : it->second;
}

Status QtTerminalPort::open()
{
    held_.clear();
    heldRead_ = 0;
    return port_.open();
}

// The window waits for the closing step, as it waits for an open: over a
// network port the last bytes are still on their way. A step that fails is
// told like any error of the port.
void QtTerminalPort::close()
{
    port_.close();
    const Status closed = port_.waitUntilClosed();
    if (!closed && errorHandler_)
        errorHandler_(closed.reason());
}

void QtTerminalPort::writeToDisplay(const std::string& text)
{
    if (view_)
        view_->writeToDisplay(text.data(), text.size());
}

void QtTerminalPort::enterDataCaptureMode()
{
    capturing_ = true;
}

void QtTerminalPort::leaveDataCaptureMode()
{
    capturing_ = false;
    // What the program did not take belongs to the terminal again.
    if (heldRead_ < held_.size() && view_)
        view_->writeToDisplay(reinterpret_cast<const char*>(held_.data() + heldRead_), held_.size() - heldRead_);
    held_.clear();
    heldRead_ = 0;
}

int QtTerminalPort::bytesWaiting() const
{
    return static_cast<int>(held_.size() - heldRead_);
}

std::uint8_t QtTerminalPort::readByte()
{
    if (heldRead_ >= held_.size())
        return 0;
    const std::uint8_t byte = held_[heldRead_++];
    // Reuse the storage once everything has been taken.
    if (heldRead_ == held_.size()) {
        held_.clear();
        heldRead_ = 0;
    }
    return byte;
}

void QtTerminalPort::receive(const Bytes& data)
{
    if (data.empty())
        return;
    if (!capturing_) {
        if (view_)
            view_->writeToDisplay(reinterpret_cast<const char*>(data.data()), data.size());
        return;
    }
    held_.insert(held_.end(), data.begin(), data.end());
    notify(CommEvent::Receive);
}

void QtTerminalPort::onBytesWritten()
{
    if (transmitThreshold_ > 0 && port_.bytesToWrite() < transmitThreshold_)
        notify(CommEvent::Send);
}

void QtTerminalPort::notify(CommEvent event)
{
    if (!commHandler_)
        return;
    if (inHandler_) {
        // The running handler may let events through; it reads what waits,
        // and anything left when it returns is announced afresh.
        if (event == CommEvent::Receive)
            notifyQueued_ = true;
        return;
    }
    inHandler_ = true;
    notifyQueued_ = false;
    event_ = event;
    commHandler_();
    inHandler_ = false;
    if (notifyQueued_ && dataCaptureMode() && bytesWaiting() > 0) {
        notifyQueued_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (dataCaptureMode() && bytesWaiting() > 0)
                    notify(CommEvent::Receive);
            },
            Qt::QueuedConnection);
    }
}

void QtTerminalPort::giveFocus()
{
    if (view_)
        view_->setFocus(Qt::OtherFocusReason);
}
