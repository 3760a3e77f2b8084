#pragma once
// Collects the LightControlChanged signals of the application's name as a client connection on
// the bus sees them.
#include <QDBusConnection>
#include <QObject>
#include <vector>

namespace q417::ui::test {

class LightSignalRecorder : public QObject {
    Q_OBJECT
public:
    // False when the match could not be added.
    bool Listen(QDBusConnection connection);
    std::vector<bool> seen;

public slots:
    void OnLightControlChanged(bool controlled);
};

}  // namespace q417::ui::test
