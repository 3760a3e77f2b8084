// The built q417 --demo on a private session bus, with scratch folders: it answers under the
// application's name, hands out the supported-device record, and Quit ends it with 0.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>

#include "companion/PrivateBus.h"
#include "ui/companion/CCompanionBus.h"

namespace q417::ui {
namespace {

using namespace std::chrono_literals;
using test::CallAndWait;
using test::PrivateBus;
using test::PumpUntil;

// The record the demo's option rows give, by hand: 2, 3, 0, 2, five rows, then vendor, product
// and kind per row, as little-endian 32-bit integers; the rest 0.
QByteArray ExpectedDemoRecord() {
    const std::uint32_t used[] = {2, 3, 0, 2, 5,      0x4A1D, 0x7101, 2,      0,      0,
                                  2, 0, 0, 1, 0x4A1D, 0x7201, 3,      0x5B2E, 0x7301, 7};
    QByteArray record(1024, '\0');
    int at = 0;
    for (const std::uint32_t v : used) {
        for (int b = 0; b < 4; ++b) {
            record[at++] = static_cast<char>((v >> (8 * b)) & 0xFF);
        }
    }
    return record;
}

TEST(CompanionProgramTest, TheDemoAnswersOnTheBusAndQuitEndsItWithZero) {
    const QString program = QStringLiteral(Q417_BINARY);
    // The test target depends on the program: a missing one is a broken build, not a skip.
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.Start());
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.insert("XDG_RUNTIME_DIR", scratch.path() + "/run");
    env.insert("Q417_DATA_HOME", scratch.path() + "/data");
    env.insert("XDG_CONFIG_HOME", scratch.path() + "/config");
    env.insert("Q417_CONFIG_HOME", scratch.path() + "/config");
    QDir().mkpath(scratch.path() + "/run");
    QFile::setPermissions(scratch.path() + "/run",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess q417;
    q417.setProcessEnvironment(env);
    q417.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    q417.start(program, {"--demo"});
    ASSERT_TRUE(q417.waitForStarted(5000));

    QDBusConnection client = bus.Connect("client");
    ASSERT_NE(client.interface(), nullptr);
    const bool registered = PumpUntil(
        [&] {
            return q417.state() != QProcess::Running ||
                   client.interface()->isServiceRegistered(CCompanionBus::ServiceName()).value();
        },
        30s);
    ASSERT_TRUE(registered && q417.state() == QProcess::Running) << "q417 did not take its name";

    const QDBusMessage record =
        CallAndWait(client, QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                           CCompanionBus::InterfaceName(),
                                                           "GetSupportedDeviceRecord"));
    ASSERT_EQ(record.type(), QDBusMessage::ReplyMessage) << record.errorMessage().toStdString();
    EXPECT_EQ(record.arguments().value(0).toByteArray().toHex().toStdString(),
              ExpectedDemoRecord().toHex().toStdString());

    const QDBusMessage quit =
        CallAndWait(client, QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                           CCompanionBus::InterfaceName(), "Quit"));
    EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage) << quit.errorMessage().toStdString();
    const bool ended = PumpUntil([&] { return q417.state() == QProcess::NotRunning; }, 5s);
    if (!ended) {
        q417.kill();
        q417.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "q417 did not end within 5 s of Quit";
    EXPECT_EQ(q417.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(q417.exitCode(), 0);
    // The name went with it: no activation file brings it back.
    EXPECT_EQ(CallAndWait(client, QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                                 CCompanionBus::InterfaceName(),
                                                                 "GetSupportedDevices"))
                  .errorName(),
              "org.freedesktop.DBus.Error.ServiceUnknown");
}

}  // namespace
}  // namespace q417::ui
