/*
 * Serves the application's exported D-Bus interface. Each method first passes Admit. A call from
 * another process is admitted only when its sender's user id matches the process's own, looked up
 * once per unique name and cached, and only while neither the service nor the hub is shutting
 * down. Audio records go to CAudioLightHub. Game effects, light control, device lists and
 * installer reports go to CCompanionHub. A caller that takes light control is watched through a
 * QDBusServiceWatcher, so that its leaving the bus hands the lighting back through HolderLeft.
 * Quit only sets a flag and queues quitRequested, so the reply is sent before shut-down starts.
 */
#include "ui/companion/CCompanionService.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <vector>

#include "devices/CCompanionHub.h"
#include "lighting/CAudioLightHub.h"
#include "platform/Trace.h"

namespace q417::ui {
namespace {

// Unique names are never reused, so the cache only grows with callers; a bound keeps a
// long-running session from collecting them.
constexpr std::size_t kCallerCacheLimit = 256;

std::vector<std::int32_t> Record(const QList<int>& values) {
    // Each int is copied into an int32 element, keeping the order and the count.
    return std::vector<std::int32_t>(values.begin(), values.end());
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& out, const CompanionDeviceRow& row) {
    out.beginStructure();
    // Both directions use the same field order: vendorId, productId, kind. Changing one without
    // the other breaks decoding of the device list.
    out << row.vendorId << row.productId << row.kind;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, CompanionDeviceRow& row) {
    in.beginStructure();
    in >> row.vendorId >> row.productId >> row.kind;
    in.endStructure();
    return in;
}

void RegisterCompanionTypes() {
    // Both the row and the list type must be registered before the device list can be marshalled,
    // which is why the constructor calls this.
    qDBusRegisterMetaType<CompanionDeviceRow>();
    qDBusRegisterMetaType<CompanionDeviceList>();
}

CCompanionService::CCompanionService(CAudioLightHub& audio, CCompanionHub* hub, QObject* parent)
    : QObject(parent), audio_(audio), hub_(hub), servedUid_(::getuid()) {
    RegisterCompanionTypes();
}

CCompanionService::~CCompanionService() = default;

bool CCompanionService::LightControl() const {
    // Without a hub, the application always reports that it drives the lighting itself.
    return hub_ == nullptr || hub_->LightControl();
}

bool CCompanionService::CallerIsOurUser() {
    // For an incoming D-Bus call this is the sender's unique name, which is also the cache key.
    const QString caller = message().service();
    if (const auto known = callers_.find(caller); known != callers_.end()) {
        return known->second;
    }
    QDBusConnectionInterface* bus = connection().interface();
    if (bus == nullptr) {
        return false;
    }
    // A bus address can be shared between users: only our own user's programs may drive us.
    const QDBusReply<uint> uid = bus->serviceUid(caller);
    if (!uid.isValid()) {
        // Only valid answers are cached, so a failed lookup is asked again next time.
        return false;  // the caller left already; not remembered
    }
    if (callers_.size() >= kCallerCacheLimit) {
        // At the limit the whole cache is emptied. For example, the 257th distinct caller clears
        // all 256 entries and then becomes the only entry.
        callers_.clear();
    }
    const bool ours = uid.value() == servedUid_;
    callers_.emplace(caller, ours);
    return ours;
}

bool CCompanionService::Admit(bool needsHub) {
    // In-process calls skip the user check and the shutdown flags. They fail only when a hub is
    // needed and none is set.
    if (!calledFromDBus()) {
        return !needsHub || hub_ != nullptr;  // a direct call from this process
    }
    if (!CallerIsOurUser()) {
        // After an error reply the method's own return value is not sent to the caller.
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only the user running q417 may"));
        return false;
    }
    if (shuttingDown_ || quitting_ || (needsHub && (hub_ == nullptr || hub_->ShuttingDown()))) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("q417 is shutting down"));
        return false;
    }
    return true;
}

void CCompanionService::AudioSpectrum(const QList<int>& values) {
    // An empty record is dropped but still answered normally.
    if (Admit(false) && !values.isEmpty()) {
        audio_.OnSpectrumRecord(Record(values));
    }
}

void CCompanionService::AudioColour(const QList<int>& values) {
    if (Admit(false) && !values.isEmpty()) {
        audio_.OnAmbientRecord(Record(values));
    }
}

bool CCompanionService::Game(int mode, int effect) {
    if (!Admit(true)) {
        return false;
    }
    auto badEffect = [&] {
        // An error reply is possible only on a D-Bus call. A direct caller just gets false.
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("effect %1 is not one the device offers").arg(effect));
        }
        return false;
    };
    // The effect is validated before the hub is asked to apply anything. Game can still answer
    // BadEffect, and that case is handled the same way.
    if (hub_->CheckGameEffect(effect) == GameLightResult::BadEffect) {
        return badEffect();
    }
    switch (hub_->Game(mode, effect)) {
        case GameLightResult::Applied:
            return true;
        case GameLightResult::BadEffect:
            return badEffect();
        case GameLightResult::Refused:
            // A refusal sends no error. The caller simply receives false.
            break;
    }
    return false;
}

bool CCompanionService::GameStart(int mode, int effect) {
    // All four game entry points pass mode and effect unchanged to the same handling.
    return Game(mode, effect);
}

bool CCompanionService::GameEnd(int mode, int effect) {
    return Game(mode, effect);
}

bool CCompanionService::GameKill(int mode, int effect) {
    return Game(mode, effect);
}

bool CCompanionService::GameDeath(int mode, int effect) {
    return Game(mode, effect);
}

bool CCompanionService::TakeLightControl() {
    // The holder is identified by its unique bus name, so a direct call cannot take or give back
    // control.
    if (!Admit(true) || !calledFromDBus()) {
        return false;
    }
    const QString holder = message().service();
    const bool taken = hub_->TakeLightControl(holder.toStdString());
    // The holder is watched only when the hub actually granted control.
    if (taken) {
        WatchHolder(holder);
    }
    return taken;
}

bool CCompanionService::GiveBackLightControl() {
    if (!Admit(true) || !calledFromDBus()) {
        return false;
    }
    const QString holder = message().service();
    const bool given = hub_->GiveBackLightControl(holder.toStdString());
    // The watch is dropped only for a name that was being watched. The hub's answer is returned
    // either way.
    if (holders_.erase(holder) > 0 && watcher_) {
        watcher_->removeWatchedService(holder);
    }
    return given;
}

void CCompanionService::WatchHolder(const QString& holder) {
    if (!holders_.insert(holder).second) {
        return;  // watched already: repeats make one hold
    }
    if (!watcher_) {
        // The watcher is created on the first holder, on this object's connection, and reports
        // only names that leave the bus.
        watcher_ = std::make_unique<QDBusServiceWatcher>();
        watcher_->setConnection(connection());
        watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                &CCompanionService::HolderLeft);
    }
    watcher_->addWatchedService(holder);
    // A caller that left while its call was on the way is gone before the watch began: ask once.
    QDBusConnectionInterface* bus = connection().interface();
    if (bus == nullptr) {
        return;
    }
    auto* asked =
        new QDBusPendingCallWatcher(bus->asyncCall(QStringLiteral("NameHasOwner"), holder), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this,
            [this, holder](QDBusPendingCallWatcher* answer) {
                const QDBusPendingReply<bool> reply = *answer;
                // An invalid reply, such as a bus error, leaves the holder as it is. Only a clear
                // "no owner" releases it.
                if (reply.isValid() && !reply.value()) {
                    HolderLeft(holder);
                }
                answer->deleteLater();
            });
}

void CCompanionService::HolderLeft(const QString& holder) {
    // The cache entry goes whether or not the name held control, since a departed unique name will
    // not call again.
    callers_.erase(holder);
    // For a name that was not a holder, for example one released by GiveBackLightControl, nothing
    // else happens.
    if (holders_.erase(holder) == 0) {
        return;
    }
    if (watcher_) {
        watcher_->removeWatchedService(holder);
    }
    if (hub_ != nullptr) {
        Trace("companion bus: " + holder.toStdString() + " left holding the lighting");
        hub_->HolderLeft(holder.toStdString());
    }
}

QByteArray CCompanionService::GetSupportedDeviceRecord() {
    if (!Admit(true)) {
        return {};
    }
    const CCompanionHub::Record record = CCompanionHub::SupportedDeviceRecord();
    // The hub's bytes are copied as they are, so the length of the array equals the size of the
    // record.
    return QByteArray(reinterpret_cast<const char*>(record.data()),
                      static_cast<qsizetype>(record.size()));
}

CompanionDeviceList CCompanionService::GetSupportedDevices() {
    CompanionDeviceList rows;
    if (!Admit(true)) {
        return rows;
    }
    for (const SupportedDevice& d : CCompanionHub::SupportedDevices()) {
        rows.append(CompanionDeviceRow{d.vendorId, d.productId, d.kind});
    }
    return rows;
}

bool CCompanionService::ReportInstallProgress(int code, int value) {
    if (!Admit(true)) {
        return false;
    }
    // Codes outside the hub's inclusive range are rejected before reaching it.
    if (code < CCompanionHub::kInstallerCodeFirst || code > CCompanionHub::kInstallerCodeLast) {
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("no installer report code %1").arg(code));
        }
        return false;
    }
    return hub_->ReportInstallProgress(code, value);
}

void CCompanionService::Quit() {
    if (!Admit(true)) {
        return;
    }
    // The reply goes out when this returns; the shut-down destroys this object, so it runs from
    // the loop afterwards.
    quitting_ = true;
    QMetaObject::invokeMethod(this, &CCompanionService::quitRequested, Qt::QueuedConnection);
}

}  // namespace q417::ui
