#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

// Finds the addresses of a host name without holding up the event loop, and
// without holding up the program's end: a look-up that was given up (Ctrl-C,
// its time limit) is left to finish on its own, whereas Qt's own look-up
// makes the program wait for it at exit, which a silent name server stretches
// to many seconds. The answer comes from the event loop; none comes once the
// object is gone.
class NameLookup final : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QList<QHostAddress> addresses;
        std::string error; // why there are none, in words
    };

    NameLookup(const std::string& host, std::function<void(const Answer&)> done, QObject* parent = nullptr);
    ~NameLookup() override;
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

private:
    // What the system's look-up shares with the object (each system's file
    // defines it, where it needs one).
    struct Shared;
    std::function<void(const Answer&)> done_;
    std::shared_ptr<Shared> shared_;
    QObject* waiter_ = nullptr;
};
