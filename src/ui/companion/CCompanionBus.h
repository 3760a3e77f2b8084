#pragma once
// The application's messages with its companion programs, on the session bus. With <id> the
// application id ("org.q417.Q417"):
//   ours        name <id>, object "/", interface <id>.Companion as data/dbus/<id>.Companion.xml
//               describes it (the audio records, game light, light control, the supported
//               devices, installer reports, Quit); CCompanionService answers them
//   companion   name <id>.AudioCapture, object "/", interface <id>.AudioCapture
//                 Control(ii)        2, 4, 5 at shut-down; 6, 7, 8 with an R, G, B slider value
//                 StyleColour(iii)   the current audio style's colour (a green of 0 sent as 1)
// The companion is known while its name has an owner. Calls to it are asynchronous and time out
// after kCallTimeout. Without a bus every operation does nothing (said once in the trace).
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace q417 {
class CAudioLightHub;
class CCompanionHub;
}  // namespace q417

namespace q417::ui {

class CCompanionService;

class CCompanionBus : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCallTimeout{1500};
    // The first argument of Control: the three shut-down steps, then the slider it reports.
    static constexpr int kControlShutdownFirst = 2;
    static constexpr int kControlShutdownSecond = 4;
    static constexpr int kControlShutdownLast = 5;
    static constexpr int kControlRedSlider = 6;
    static constexpr int kControlGreenSlider = 7;
    static constexpr int kControlBlueSlider = 8;

    // audio receives the audio companion's records, hub the other members' calls (null: those
    // answer Failed); both must outlive this object.
    explicit CCompanionBus(CAudioLightHub& audio, CCompanionHub* hub = nullptr,
                           QObject* parent = nullptr);
    ~CCompanionBus() override;
    CCompanionBus(const CCompanionBus&) = delete;
    CCompanionBus& operator=(const CCompanionBus&) = delete;

    // Owns the application's name on bus, exports "/", announces the light control and starts
    // watching the companion's name. False (and a no-op from then on) when bus is not
    // connected, the name is taken or the object cannot be exported. A second call returns the
    // first one's answer.
    bool Start(QDBusConnection bus = QDBusConnection::sessionBus());
    // Calls get Failed from here on, then the object and the name go. Safe to call twice.
    void Stop();
    bool Running() const { return running_; }
    // The exported object; null unless running.
    CCompanionService* Service() const { return service_.get(); }
    bool CompanionKnown() const { return known_; }

    // To the companion, when it is known: the style's colour, a green of 0 sent as 1 (the
    // companion has always been given at least 1 there).
    void SendStyleColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // which: kControlRedSlider, kControlGreenSlider or kControlBlueSlider; others are ignored.
    void SendSliderValue(int which, int value);
    // Control 2, 4, 5 in that order, then waits for the replies, kCallTimeout at most in all.
    void SendShutdown();

    static QString ServiceName();             // <id>
    static QString InterfaceName();           // <id>.Companion
    static QString CompanionServiceName();    // <id>.AudioCapture
    static QString CompanionInterfaceName();  // <id>.AudioCapture
    static QString ObjectPath() { return QStringLiteral("/"); }

public slots:
    // The effective light control changed: out as LightControlChanged.
    void OnLightControlChanged(bool controlled);
    // The bus connection ended (its daemon went away).
    void OnBusLost();

signals:
    // The companion's name got an owner (true) or lost it (false).
    void companionChanged(bool known);
    // A caller asked the application to end (after its reply, from the loop).
    void quitRequested();

private:
    void SetKnown(bool known);
    // An asynchronous call to the companion; nullopt when nothing was sent.
    std::optional<QDBusPendingCall> CallCompanion(const QString& method,
                                                  const QList<QVariant>& args,
                                                  std::chrono::milliseconds timeout);

    CAudioLightHub& audio_;
    CCompanionHub* hub_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<CCompanionService> service_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool started_ = false;  // Start ran (its answer is running_)
    bool running_ = false;
    bool known_ = false;
};

}  // namespace q417::ui
