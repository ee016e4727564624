// Names looked up by Qt.

#include "name_lookup.h"

#include <QHostInfo>

// Qt's look-up, whose end the program waits for at exit.
NameLookup::NameLookup(const std::string& host, std::function<void(const Answer&)> done, QObject* parent)
    : QObject(parent), done_(std::move(done))
{
    QHostInfo::lookupHost(QString::fromStdString(host), this, [this, host](const QHostInfo& info) {
        Answer answer;
        answer.addresses = info.addresses();
        if (info.error() != QHostInfo::NoError || answer.addresses.isEmpty())
            answer.error = "host " + host + " not found";
        done_(answer);
    });
}

NameLookup::~NameLookup() = default;
