#pragma once
// A dbus-daemon of the test's own (never the user's session bus), listening in a scratch folder
// and stopped by its process when the object goes, and waiting for calls on it while the
// calling thread's loop runs (the service under test answers on that same loop).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <iostream>

#include "ui/UiTestUtil.h"
#include "ui/companion/CCompanionBus.h"

namespace q417::ui::test {

class PrivateBus {
public:
    static QString DaemonPath() { return QStandardPaths::findExecutable("dbus-daemon"); }

    // False (with the reason on stderr) when no daemon runs; tools/install-deps.sh installs
    // dbus-daemon, so its absence fails the test instead of hiding it.
    bool Start() {
        if (DaemonPath().isEmpty()) {
            std::cerr << "dbus-daemon is not installed (tools/install-deps.sh installs it)\n";
            return false;
        }
        if (!dir_.isValid()) {
            return false;
        }
        daemon_.setProgram(DaemonPath());
        daemon_.setArguments({"--session", "--nofork", "--print-address",
                              "--address=unix:path=" + dir_.path() + "/bus"});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            return false;
        }
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS of a program started on this bus.
    const QString& Address() const { return address_; }

    // A new connection of this process to the bus.
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    // The daemon ends, as a session bus does when the session goes.
    void StopDaemon() {
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    // Closes one of them: its unique name leaves the bus.
    void Disconnect(const QString& name) {
        names_.removeAll(name);
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// The reply to call, pumping this thread's loop meanwhile; an error message when none came.
inline QDBusMessage CallAndWait(QDBusConnection& from, const QDBusMessage& call,
                                std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    QDBusPendingCall pending = from.asyncCall(call, static_cast<int>(bound.count()));
    PumpUntil([&] { return pending.isFinished(); }, bound + std::chrono::milliseconds(1000));
    return pending.reply();
}

// A call of one of the application's companion members.
inline QDBusMessage AppCall(const QString& member, const QVariantList& args = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), CCompanionBus::ObjectPath(),
                                       CCompanionBus::InterfaceName(), member);
    call.setArguments(args);
    return call;
}

}  // namespace q417::ui::test
