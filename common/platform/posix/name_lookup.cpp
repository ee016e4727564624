// Names looked up by getaddrinfo on a thread of its own.

#include "name_lookup.h"

#include <QSocketNotifier>

#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

// Resolves a host name without blocking the event loop. The worker stores its answer under the
// mutex, then sends one byte; the notifier on the other end wakes, copies the answer out and
// passes it to done_. Object and worker each hold a shared_ptr to this state, so it lasts until
// the later of them lets go.
struct NameLookup::Shared {
    std::mutex mutex;
    Answer answer;
};

namespace {

NameLookup::Answer lookUp(const std::string& host)
{
    NameLookup::Answer answer;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // With no socket type set, getaddrinfo lists an address once per type; the contains() check
    // below drops any repeats left.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (failed != 0) {
        answer.error = failed == EAI_NONAME ? "host " + host + " not found"
                                            : "cannot look up host " + host + ": " + ::gai_strerror(failed);
        return answer;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    ::freeaddrinfo(found);
    if (answer.addresses.isEmpty())
        answer.error = "host " + host + " has no address";
    return answer;
}

} // namespace

// The look-up runs on a thread nobody joins; it tells its end through a
// socket pair, whose far end is gone when nobody waits any more.
NameLookup::NameLookup(const std::string& host, std::function<void(const Answer&)> done, QObject* parent)
    : QObject(parent), done_(std::move(done)), shared_(std::make_shared<Shared>())
{
    int ends[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        shared_->answer.error = "cannot look up host " + host + ": no socket pair";
        // Queued, so that done_ runs from the event loop and not while the constructor is still
        // running.
        QMetaObject::invokeMethod(
            this, [this] { done_(shared_->answer); }, Qt::QueuedConnection);
        return;
    }
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    waiter_ = notifier;
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        // The byte is never read, so the socket stays readable: left enabled, the notifier would
        // fire again and repeat done_.
        notifier->setEnabled(false);
        Answer answer;
        {
            const std::lock_guard<std::mutex> lock(shared_->mutex);
            answer = shared_->answer;
        }
        done_(answer);
    });
    std::thread([host, shared = shared_, end = ends[1]] {
        Answer answer = lookUp(host);
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->answer = std::move(answer);
        }
        const char ready = 1;
        // Once the destructor has closed the other end, MSG_NOSIGNAL makes this send fail instead
        // of raising SIGPIPE.
        [[maybe_unused]] const ssize_t sent = ::send(end, &ready, 1, MSG_NOSIGNAL);
        ::close(end);
    }).detach();
}

NameLookup::~NameLookup()
{
    if (auto* notifier = qobject_cast<QSocketNotifier*>(waiter_)) {
        const auto end = static_cast<int>(notifier->socket());
        // The notifier goes before its descriptor is closed, so it never watches a closed or
        // reused number.
        delete notifier;
        ::close(end);
    }
}
