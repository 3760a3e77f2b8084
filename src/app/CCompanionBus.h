#pragma once
// The application's messages with its companion programs, on the session bus. With <id> the
// application id ("org.q417.Q417"):
//   ours        name <id>, object "/", interface <id>.Companion
//                 AudioSpectrum(ai)  a spectrum record of the audio-capture companion
//                 AudioColour(ai)    an ambient-colour record
//               (an empty array is ignored; any other signature gets an error reply)
//   companion   name <id>.AudioCapture, object "/", interface <id>.AudioCapture
//                 Control(ii)        2, 4, 5 at shut-down; 6, 7, 8 with an R, G, B slider value
//                 StyleColour(iii)   the current audio style's colour (a green of 0 sent as 1)
// The companion is known while its name has an owner. Calls to it are asynchronous and time out
// after kCallTimeout. Without a bus every operation does nothing (said once in the trace).
// Further messages are further scriptable slots of CCompanionEndpoint.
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
}

namespace q417::ui {

// What the bus exports at "/": the records go to the audio-light hub on the UI thread.
class CCompanionEndpoint : public QObject {
    Q_OBJECT
public:
    explicit CCompanionEndpoint(CAudioLightHub& hub) : hub_(hub) {}

public slots:
    Q_SCRIPTABLE void AudioSpectrum(const QList<int>& values);
    Q_SCRIPTABLE void AudioColour(const QList<int>& values);

private:
    CAudioLightHub& hub_;
};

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

    // hub receives the companion's records; it must outlive this object.
    explicit CCompanionBus(CAudioLightHub& hub, QObject* parent = nullptr);
    ~CCompanionBus() override;
    CCompanionBus(const CCompanionBus&) = delete;
    CCompanionBus& operator=(const CCompanionBus&) = delete;

    // Owns the application's name on bus, exports "/" and starts watching the companion's name.
    // False (and a no-op from then on) when bus is not connected, the name is taken or the
    // object cannot be exported. A second call returns the first one's answer.
    bool Start(QDBusConnection bus = QDBusConnection::sessionBus());
    bool Running() const { return running_; }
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

signals:
    // The companion's name got an owner (true) or lost it (false).
    void companionChanged(bool known);

private:
    void SetKnown(bool known);
    // An asynchronous call to the companion; nullopt when nothing was sent.
    std::optional<QDBusPendingCall> CallCompanion(const QString& method,
                                                  const QList<QVariant>& args,
                                                  std::chrono::milliseconds timeout);
    void Stop();

    CAudioLightHub& hub_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<CCompanionEndpoint> endpoint_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool started_ = false;  // Start ran (its answer is running_)
    bool running_ = false;
    bool known_ = false;
};

}  // namespace q417::ui
