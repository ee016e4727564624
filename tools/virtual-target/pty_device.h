#pragma once

#include <string>

// The pseudo-terminal the simulator serves: the master side is ours, the slave
// device is what the client opens as its serial port.
namespace vt {

class PtyDevice {
public:
    PtyDevice() = default;
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Opens master and slave, both raw and 8-bit clean; the master does not
    // block. On failure returns false with the system's reason in `error`.
    bool open(std::string& error);

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // While we hold the slave open the master sees no hang-up when a client
    // closes without having sent anything. Once data arrived it is closed so
    // that the client's own close becomes a hang-up.
    void releaseSlave();
    // Opens the slave again once every client has closed it, raw as at the
    // start, so the terminal outlives them: what the board says meanwhile
    // waits in the line, and the next client finds the same terminal.
    bool holdSlave(std::string& error);
    // Closes the terminal at once, as a pulled cable: the client's next read
    // or write fails.
    void closeMaster();
    bool holdsSlave() const { return slave_ >= 0; }
    // The line speed the client set (a terminal server sets it from afar),
    // in baud; 0 when it is not a standard rate.
    long lineSpeed() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace vt
