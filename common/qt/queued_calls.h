#pragma once

#include <QMetaObject>
#include <QObject>

// Calls an object makes to itself from the event loop, so that a signal is
// never emitted from inside the call that started the work. Moving on (a new
// open, an abort) drops every call still queued, and so does the owner's end.
class QueuedCalls {
public:
    explicit QueuedCalls(QObject* owner) : owner_(owner) {}
    QueuedCalls(const QueuedCalls&) = delete;
    QueuedCalls& operator=(const QueuedCalls&) = delete;

    template <typename Action>
    void post(Action action)
    {
        QMetaObject::invokeMethod(
            owner_,
            [this, generation = generation_, action] {
                if (generation == generation_)
                    action();
            },
            Qt::QueuedConnection);
    }

    void dropPending() { ++generation_; }

private:
    QObject* owner_;
    unsigned generation_ = 0;
};
