#pragma once
// The object the application exports at "/" on the session bus: every member of the companion
// interface (the adaptor generated from data/dbus forwards here). Each call is checked (the
// caller's uid, shut-down, argument ranges), forwarded to the audio-light hub or the companion
// hub, and answered at once: nothing here waits for a device or opens a window.
#include <QByteArray>
#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

class QDBusServiceWatcher;

namespace q417 {
class CAudioLightHub;
class CCompanionHub;
}  // namespace q417

namespace q417::ui {

// One row of GetSupportedDevices: (uuu) on the bus.
struct CompanionDeviceRow {
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::uint32_t kind = 0;
    bool operator==(const CompanionDeviceRow&) const = default;
};
using CompanionDeviceList = QList<CompanionDeviceRow>;

QDBusArgument& operator<<(QDBusArgument& out, const CompanionDeviceRow& row);
const QDBusArgument& operator>>(const QDBusArgument& in, CompanionDeviceRow& row);

// The row type known to QtDBus; once per process, before the first call.
void RegisterCompanionTypes();

class CCompanionService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(bool LightControl READ LightControl)
public:
    // Both hubs must outlive this object; `hub` may be null (then only the audio members work).
    CCompanionService(CAudioLightHub& audio, CCompanionHub* hub, QObject* parent = nullptr);
    ~CCompanionService() override;
    CCompanionService(const CCompanionService&) = delete;
    CCompanionService& operator=(const CCompanionService&) = delete;

    bool LightControl() const;
    // From here on every member but the audio ones answers Failed.
    void SetShuttingDown() { shuttingDown_ = true; }
    // Whose programs are served: ours (tests pretend to be another user).
    void SetServedUid(unsigned uid) {
        servedUid_ = uid;
        callers_.clear();
    }
    // Companions holding the lighting, as this object watches them (tests).
    std::size_t WatchedHolders() const { return holders_.size(); }

public slots:
    void AudioSpectrum(const QList<int>& values);
    void AudioColour(const QList<int>& values);
    bool GameStart(int mode, int effect);
    bool GameEnd(int mode, int effect);
    bool GameKill(int mode, int effect);
    bool GameDeath(int mode, int effect);
    bool TakeLightControl();
    bool GiveBackLightControl();
    QByteArray GetSupportedDeviceRecord();
    q417::ui::CompanionDeviceList GetSupportedDevices();
    bool ReportInstallProgress(int code, int value);
    void Quit();

signals:
    // Relayed to the bus by the adaptor.
    void LightControlChanged(bool controlled);
    // Emitted from the loop after Quit's reply went out, once.
    void quitRequested();

private:
    // Whether the call may go on; otherwise the error reply is sent and the caller returns.
    bool Admit(bool needsHub);
    bool CallerIsOurUser();
    bool Game(int mode, int effect);
    void WatchHolder(const QString& holder);
    void HolderLeft(const QString& holder);

    CAudioLightHub& audio_;
    CCompanionHub* hub_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::set<QString> holders_;
    std::map<QString, bool> callers_;  // unique name → same uid as ours
    unsigned servedUid_;
    bool shuttingDown_ = false;
    bool quitting_ = false;
};

}  // namespace q417::ui

Q_DECLARE_METATYPE(q417::ui::CompanionDeviceRow)
