/*
 * Turns logind's PrepareForSleep signal into the suspend and resume handlers, and holds a sleep
 * delay inhibitor while the machine is awake. Each constructor subscribes through Watch when its
 * bus is connected, and Watch also asks for the first inhibitor. That answer arrives
 * asynchronously and is kept only if no sleep started since it was asked for. Each real change of
 * sleep state bumps phase_, so a late Inhibit answer or a late released callback from an earlier
 * phase does nothing. On resume the old descriptor is closed and a fresh one asked for before
 * onResume_ runs.
 */
#include "ui/main/CSleepWatch.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QPointer>

#include "platform/Trace.h"

namespace q417::ui {
namespace {

// logind's well-known name, object path and interface; both the signal subscription and the
// Inhibit call use them.
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

CSleepWatch::CSleepWatch(SuspendFn onSuspend, std::function<void()> onResume, QObject* parent)
    : QObject(parent), onSuspend_(std::move(onSuspend)), onResume_(std::move(onResume)) {
    // Without a bus the watch stays unsubscribed: connected_ stays false and bus_ empty, so
    // TakeInhibitor returns at once.
    if (!SystemBusPresent()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        Watch(bus);
    }
}

CSleepWatch::CSleepWatch(QDBusConnection bus, SuspendFn onSuspend, std::function<void()> onResume,
                         QObject* parent)
    : QObject(parent), onSuspend_(std::move(onSuspend)), onResume_(std::move(onResume)) {
    if (bus.isConnected()) {
        Watch(bus);
    }
}

CSleepWatch::~CSleepWatch() {
    ReleaseInhibitor();
}

void CSleepWatch::Watch(QDBusConnection bus) {
    releaseBound_.setSingleShot(true);
    // The longest the suspend path keeps the descriptor, whether or not the handler ever calls
    // released.
    releaseBound_.setInterval(static_cast<int>(kReleaseBound.count()));
    connect(&releaseBound_, &QTimer::timeout, this, [this] { ReleaseInhibitor(); });
    connected_ =
        bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                    this, SLOT(OnPrepareForSleep(bool)));
    // Only a subscribed bus is kept; otherwise bus_ stays empty and no inhibitor is ever asked
    // for.
    if (connected_) {
        bus_ = bus;
        TakeInhibitor();
    }
}

bool CSleepWatch::SystemBusPresent() {
    // Asking Qt for a bus that is not there costs a connection attempt; look first.
    if (!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        return true;
    }
    return QFileInfo::exists("/run/dbus/system_bus_socket") ||
           QFileInfo::exists("/var/run/dbus/system_bus_socket");
}

void CSleepWatch::TakeInhibitor() {
    if (!bus_ || Inhibiting()) {
        return;
    }
    // logind hands the inhibitor back as a Unix file descriptor, which a bus without descriptor
    // passing cannot carry.
    if (!(bus_->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        Trace("sleep watch: the system bus passes no descriptors; no sleep delay is held");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Q417")
         << QStringLiteral("The devices let go of their lighting first") << QStringLiteral("delay");
    // Captured so the reply can tell whether a sleep or wake happened between the call and its
    // answer.
    const std::uint64_t phase = phase_;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, phase](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                finished->deleteLater();
                if (reply.isError()) {
                    Trace("sleep watch: no sleep delay: " + reply.error().message().toStdString());
                    return;
                }
                // The machine went to sleep meanwhile, or one is held already.
                if (phase != phase_ || sleeping_ || Inhibiting()) {
                    return;
                }
                const QDBusUnixFileDescriptor fd = reply.value();
                if (fd.isValid()) {
                    // Our own copy: Qt's go with the reply, ours with the release.
                    inhibitor_ = ::dup(fd.fileDescriptor());
                }
            });
}

void CSleepWatch::ReleaseInhibitor() {
    // Stopping the bound first keeps a pending timeout from firing after this release; resetting
    // to -1 makes a second call do nothing.
    releaseBound_.stop();
    if (inhibitor_ >= 0) {
        ::close(inhibitor_);
        inhibitor_ = -1;
    }
}

void CSleepWatch::OnPrepareForSleep(bool sleeping) {
    // Repeats are dropped before phase_ moves, so they neither restart the bound nor invalidate a
    // pending released.
    if (sleeping == sleeping_) {
        return;
    }
    sleeping_ = sleeping;
    const std::uint64_t phase = ++phase_;
    if (sleeping) {
        releaseBound_.start();
        // The handler may call released after the watch is gone; the QPointer check covers that,
        // and the phase check drops a call that comes after a wake.
        QPointer<CSleepWatch> self(this);
        auto released = [self, phase] {
            if (self && self->phase_ == phase) {
                self->ReleaseInhibitor();
            }
        };
        if (onSuspend_) {
            onSuspend_(released);
        } else {
            // With no handler there is nothing to wait for, so the delay ends at once.
            released();
        }
        return;
    }
    // Closes a descriptor still held if neither released nor the bound came, then asks for the
    // next delay.
    ReleaseInhibitor();
    TakeInhibitor();
    if (onResume_) {
        onResume_();
    }
}

}  // namespace q417::ui
