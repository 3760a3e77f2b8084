#pragma once
// Machine suspend and resume, from logind's PrepareForSleep(bool) signal on the system bus:
// true as the machine goes to sleep, false once it is back. While awake the watch holds a logind
// "delay" inhibitor for sleep, so the machine waits (logind bounds the wait) until the devices
// have let go of the lighting: the descriptor is closed once the suspend handler says so, or
// after kReleaseBound at the latest, and a new one is taken at resume. Without a system bus (a
// container, a CI machine) the watch does nothing and says nothing.
#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace q417::ui {

class CSleepWatch : public QObject {
    Q_OBJECT
public:
    // The suspend handler gets `released`, to be called once the devices took the change.
    using SuspendFn = std::function<void(std::function<void()> released)>;
    static constexpr std::chrono::milliseconds kReleaseBound{1000};

    // On the system bus, when there is one.
    CSleepWatch(SuspendFn onSuspend, std::function<void()> onResume, QObject* parent = nullptr);
    // On a given bus as the system bus (tests: a private bus with a stand-in logind).
    CSleepWatch(QDBusConnection bus, SuspendFn onSuspend, std::function<void()> onResume,
                QObject* parent = nullptr);
    ~CSleepWatch() override;
    CSleepWatch(const CSleepWatch&) = delete;
    CSleepWatch& operator=(const CSleepWatch&) = delete;

    // True when the signal is subscribed.
    bool Connected() const { return connected_; }
    // True while an inhibitor descriptor is held.
    bool Inhibiting() const { return inhibitor_ >= 0; }

public slots:
    // logind's signal; also the entry point for tests. Repeats of the same state are ignored.
    void OnPrepareForSleep(bool sleeping);

private:
    static bool SystemBusPresent();
    void Watch(QDBusConnection bus);
    // Asks logind for a delay inhibitor (asynchronous; the answer is kept when it comes).
    void TakeInhibitor();
    void ReleaseInhibitor();

    SuspendFn onSuspend_;
    std::function<void()> onResume_;
    std::optional<QDBusConnection> bus_;
    bool connected_ = false;
    bool sleeping_ = false;
    int inhibitor_ = -1;
    // Answers and releases that belong to an earlier sleep or wake are dropped.
    std::uint64_t phase_ = 0;
    QTimer releaseBound_;
};

}  // namespace q417::ui
