/*
 * Connects the application to its companion programs over D-Bus. Start claims the application's
 * bus name and exports a CCompanionService, with its adaptor, at "/", then keeps `known_` in step
 * with whether the audio-capture companion's name has an owner, using a service watcher plus one
 * blocking NameHasOwner question. The Send methods go through CallCompanion, which sends nothing
 * unless the bus is running and the companion is known. Stop, OnBusLost and the destructor undo
 * the registration in the reverse order. Stop never clears `started_`, so once Start has run, a
 * later Start only returns the current `running_`.
 */
#include "ui/companion/CCompanionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <algorithm>
#include <span>
#include <vector>

#include "AppInfo.h"
#include "companionadaptor.h"
#include "devices/CCompanionHub.h"
#include "platform/Trace.h"
#include "ui/companion/CCompanionService.h"

namespace q417::ui {

QString CCompanionBus::ServiceName() {
    // The id is taken with its explicit size, so it needs no terminating null.
    return QString::fromUtf8(kApplicationId.data(), static_cast<qsizetype>(kApplicationId.size()));
}

QString CCompanionBus::InterfaceName() {
    return ServiceName() + QStringLiteral(".Companion");
}

QString CCompanionBus::CompanionServiceName() {
    return ServiceName() + QStringLiteral(".AudioCapture");
}

QString CCompanionBus::CompanionInterfaceName() {
    // The companion's interface has the same name as its bus name, `<id>`.AudioCapture.
    return CompanionServiceName();
}

CCompanionBus::CCompanionBus(CAudioLightHub& audio, CCompanionHub* hub, QObject* parent)
    : QObject(parent), audio_(audio), hub_(hub) {}

CCompanionBus::~CCompanionBus() {
    Stop();
}

bool CCompanionBus::Start(QDBusConnection bus) {
    // A repeat call reports the first outcome without touching the bus again. After a failure, or
    // after Stop, this is always false.
    if (started_) {
        return running_;
    }
    started_ = true;
    if (!bus.isConnected()) {
        Trace("companion bus: no session bus (" + bus.lastError().message().toStdString() +
              "); companion messages are off");
        return false;
    }
    // The service and its adaptor exist before the export, so the bus never sees a half-built
    // object. Resetting `service_` frees both.
    service_ = std::make_unique<CCompanionService>(audio_, hub_);
    // The adaptor (owned by the service) is what the bus sees: the interface of data/dbus.
    new CCompanionAdaptor(service_.get());
    // The service's quit request is passed on as this object's own signal, so owners connect only
    // to the bus object.
    connect(service_.get(), &CCompanionService::quitRequested, this, &CCompanionBus::quitRequested);
    if (!bus.registerObject(ObjectPath(), service_.get(), QDBusConnection::ExportAdaptors)) {
        Trace("companion bus: cannot export " + ObjectPath().toStdString() +
              "; companion messages are off");
        service_.reset();
        return false;
    }
    if (!bus.registerService(ServiceName())) {
        // Another process answers to the name (a second, non-unique start).
        Trace("companion bus: " + ServiceName().toStdString() + " is taken (" +
              bus.lastError().message().toStdString() + "); companion messages are off");
        // The export is undone before the service is destroyed, so "/" is never left registered
        // for a deleted object.
        bus.unregisterObject(ObjectPath());
        service_.reset();
        return false;
    }
    // `bus_` is set only after full success, so Stop unregisters only what this call registered.
    bus_ = bus;
    running_ = true;
    // A session bus that ends under us (the session's daemon went) is said once; the window
    // goes on without companions.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                SLOT(OnBusLost()));
    // The start-up announcement: companions learn whether we drive the lighting now.
    emit service_->LightControlChanged(service_->LightControl());

    // The watcher is created before the question is asked. An owner change around the blocking
    // call therefore still reaches SetKnown afterwards and brings it to the later state.
    watcher_ = std::make_unique<QDBusServiceWatcher>(CompanionServiceName(), bus,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // An empty new owner means the companion released its name.
                SetKnown(!owner.isEmpty());
            });
    // The watcher only reports changes: ask once whether the companion runs already.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << CompanionServiceName();
    // This blocks for kCallTimeout at most. On an error or a timeout `known_` stays false until
    // the watcher reports an owner.
    const QDBusMessage answer = bus.call(ask, QDBus::Block, static_cast<int>(kCallTimeout.count()));
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        SetKnown(answer.arguments().first().toBool());
    }
    return true;
}

void CCompanionBus::Stop() {
    // The service is marked shutting down first, so any call Admit handles from here on gets
    // Failed.
    if (service_) {
        service_->SetShuttingDown();
    }
    watcher_.reset();
    // Nothing is unregistered unless Start got as far as owning the name.
    if (bus_ && running_) {
        bus_->unregisterObject(ObjectPath());
        bus_->unregisterService(ServiceName());
    }
    service_.reset();
    running_ = false;
    // With `known_` and `running_` both false, every later CallCompanion returns nullopt.
    known_ = false;
}

void CCompanionBus::OnBusLost() {
    // A Disconnected signal after Stop, or a second one, does nothing.
    if (!running_) {
        return;
    }
    Trace("companion bus: the session bus went away; companion messages are off");
    Stop();
}

void CCompanionBus::OnLightControlChanged(bool controlled) {
    if (running_ && service_) {
        emit service_->LightControlChanged(controlled);
    }
}

void CCompanionBus::SetKnown(bool known) {
    // The trace line and the signal appear only on a real change, so a repeated watcher report or
    // start-up answer stays silent.
    if (known == known_) {
        return;
    }
    known_ = known;
    Trace(std::string("companion bus: the audio-capture companion ") +
          (known ? "is there" : "has gone"));
    emit companionChanged(known);
}

std::optional<QDBusPendingCall> CCompanionBus::CallCompanion(const QString& method,
                                                             const QList<QVariant>& args,
                                                             std::chrono::milliseconds timeout) {
    if (!running_ || !known_ || !bus_) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(CompanionServiceName(), ObjectPath(),
                                                       CompanionInterfaceName(), method);
    call.setArguments(args);
    // The timeout is kept at 1 ms or more. For example, when the shut-down deadline has run out,
    // remainingTime gives 0 and the call still gets 1.
    QDBusPendingCall pending =
        bus_->asyncCall(call, static_cast<int>(std::max<std::int64_t>(1, timeout.count())));
    // The watcher only reports a failed call; it goes with its call or with this object.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [method](QDBusPendingCallWatcher* finished) {
                if (finished->isError()) {
                    Trace("companion bus: " + method.toStdString() +
                          " failed: " + finished->error().message().toStdString());
                }
                finished->deleteLater();
            });
    // The pending call is returned so that SendShutdown can wait on it. Other callers discard it.
    return pending;
}

void CCompanionBus::SendStyleColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    CallCompanion(QStringLiteral("StyleColour"),
                  {qint32{red}, qint32{green == 0 ? std::uint8_t{1} : green}, qint32{blue}},
                  kCallTimeout);
}

void CCompanionBus::SendSliderValue(int which, int value) {
    // Any other value, such as 5, is traced and not sent, so only the three slider codes ever
    // travel with a value.
    if (which != kControlRedSlider && which != kControlGreenSlider && which != kControlBlueSlider) {
        Trace("companion bus: no slider " + std::to_string(which));
        return;
    }
    CallCompanion(QStringLiteral("Control"), {qint32{which}, qint32{value}}, kCallTimeout);
}

void CCompanionBus::SendShutdown() {
    // One bound for the three calls together: the process must be able to end.
    const QDeadlineTimer deadline(kCallTimeout.count());
    std::vector<QDBusPendingCall> calls;
    // The codes are sent in this order. Each call gets only the time left on the shared deadline,
    // so later calls get shorter timeouts.
    for (const int code : {kControlShutdownFirst, kControlShutdownSecond, kControlShutdownLast}) {
        if (auto call = CallCompanion(QStringLiteral("Control"), {qint32{code}, qint32{0}},
                                      std::chrono::milliseconds(deadline.remainingTime()))) {
            calls.push_back(*call);
        }
    }
    // Each call times out by the common deadline, so waiting for them in turn stays within it.
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
    }
}

}  // namespace q417::ui
