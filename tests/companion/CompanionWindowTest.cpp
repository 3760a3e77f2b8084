// A companion program on its own bus connection drives the main window on an emulated mouse:
// game light shown and restored on the device, bad arguments refused with nothing changed,
// light-control holds per caller that go with the caller's connection, and Quit answered before
// the shut-down is asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "companion/LightSignalRecorder.h"
#include "companion/PrivateBus.h"
#include "devices/CCompanionHub.h"
#include "emulator/MouseFirmware.h"
#include "ui/MainWindowFixture.h"
#include "ui/companion/CCompanionBus.h"
#include "ui/companion/CCompanionService.h"
#include "ui/main/CLightServices.h"

namespace q417::ui {
namespace {

using namespace std::chrono_literals;
using test::AppCall;
using test::CallAndWait;
using test::PrivateBus;
using test::PumpUntil;

// The delay before the window restores the user's effect after a game effect. It is kept short so
// the restore happens within the test's wait.
constexpr auto kRestoreDelay = 600ms;
// Effect index used as the game's effect. The tests need the user's own effect to differ from it,
// and the effect count to be higher than it.
constexpr int kGameEffect = 3;

class CompanionWindowTest : public test::MainWindowFixture {
protected:
    MainWndOptions Options() const override {
        MainWndOptions options = MainWindowFixture::Options();
        options.gameRestoreDelay = kRestoreDelay;
        return options;
    }

    // The emulated mouse is plugged in before Start so the window finds it. The bus application
    // uses the window's own light hub and companion hub, and follows the window's light-control
    // changes before it takes its name.
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dbus_.Start());
        mouse_ = bus_->PlugWiredMouse();
        Start();
        page_ = WaitForMousePage();
        ASSERT_NE(page_, nullptr);
        ASSERT_NE(main_->CompanionHub(), nullptr);
        app_ =
            std::make_unique<CCompanionBus>(main_->LightServices()->Hub(), main_->CompanionHub());
        QObject::connect(main_.get(), &CMainWnd::lightControlChanged, app_.get(),
                         &CCompanionBus::OnLightControlChanged);
        ASSERT_TRUE(app_->Start(dbus_.Connect("app")));
        client_ = dbus_.Connect("client");
    }

    void TearDown() override {
        app_.reset();  // the bus goes before the window, as at the application's shut-down
        MainWindowFixture::TearDown();
    }

    // The effect code of the mouse's record on the slot it is on.
    int RecordEffect() {
        // Reads one byte at the slot's offset plus 1, using slot 0 when none is known. For slot 2
        // that is the byte at 2 × kProfileStride + 1. An empty read gives -1.
        const auto slot = bus_->CurrentProfile(mouse_);
        const auto bytes =
            bus_->ReadMouseMemory(mouse_, slot.value_or(0) * emu::kProfileStride + 1, 1);
        return bytes.empty() ? -1 : bytes[0];
    }

    QDBusMessage Call(const QString& member, const QVariantList& args = {}) {
        return CallAndWait(client_, AppCall(member, args));
    }

    // True only for a reply whose first argument is true. Error replies and false answers both
    // count as false.
    static bool Answer(const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    PrivateBus dbus_;
    emu::DeviceId mouse_ = emu::kNoDevice;
    CMousePage* page_ = nullptr;
    std::unique_ptr<CCompanionBus> app_;
    // Built with an empty name until SetUp replaces it with a real connection.
    QDBusConnection client_{QString()};
};

// GameStart shows the game effect on the device. After kRestoreDelay the user's effect is back,
// and no restore is left pending.
TEST_F(CompanionWindowTest, AGameEffectIsShownThenTheUsersEffectComesBack) {
    const int own = RecordEffect();
    ASSERT_GE(own, 0);
    ASSERT_NE(own, kGameEffect) << "the test needs a user's effect other than the game's";

    const QDBusMessage reply = Call("GameStart", {0, kGameEffect});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    EXPECT_TRUE(PumpUntil([&] { return RecordEffect() == kGameEffect; }));
    EXPECT_TRUE(PumpUntil([&] { return RecordEffect() == own; }));
    EXPECT_FALSE(main_->CompanionHub()->RestorePending(VisibleEntry()));
}

TEST_F(CompanionWindowTest, BadArgumentsAreRefusedAndChangeNothing) {
    const int own = RecordEffect();
    const int effects = page_->Snapshot()->effectCount;
    ASSERT_GT(effects, kGameEffect);
    // Each game member refuses -1, the first index past the last effect, and INT_MAX with
    // InvalidArgs.
    for (const int effect : {-1, effects, INT_MAX}) {
        for (const char* member : {"GameStart", "GameEnd", "GameKill", "GameDeath"}) {
            EXPECT_EQ(Call(member, {0, effect}).errorName(),
                      "org.freedesktop.DBus.Error.InvalidArgs")
                << member << ' ' << effect;
        }
    }
    // A mode outside 0-2 is a refusal, not an error.
    const QDBusMessage mode = Call("GameStart", {7, kGameEffect});
    EXPECT_EQ(mode.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(Answer(mode));
    // The bus's refusal: arguments of the wrong types match no member.
    EXPECT_EQ(Call("GameStart", {QStringLiteral("0"), kGameEffect}).type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(Call("GameStart", {0}).type(), QDBusMessage::ErrorMessage);
    for (const int code : {0, 5, -1}) {
        // Codes 0, 5 and -1 are out of range and refused with InvalidArgs. Code 4 is accepted but
        // answered false below.
        EXPECT_EQ(Call("ReportInstallProgress", {code, 50}).errorName(),
                  "org.freedesktop.DBus.Error.InvalidArgs");
    }
    // No settings window listens.
    EXPECT_FALSE(Answer(Call("ReportInstallProgress", {4, 50})));
    // Events are pumped for 300 ms so that any change wrongly queued by the calls above would
    // reach the device before it is checked.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(RecordEffect(), own);
    EXPECT_EQ(main_->CompanionHub()->GameAppliesSubmitted(), 0);

    // A program of another user sharing the bus address is turned away, whatever it asks.
    app_->Service()->SetServedUid(::getuid() + 1);
    for (const QDBusMessage& call :
         {AppCall("GameStart", {0, kGameEffect}), AppCall("TakeLightControl"), AppCall("Quit"),
          AppCall("AudioColour", {QVariant::fromValue(QList<int>{1, 2, 3})})}) {
        EXPECT_EQ(CallAndWait(client_, call).errorName(), "org.freedesktop.DBus.Error.AccessDenied")
            << call.member().toStdString();
    }
    EXPECT_EQ(main_->CompanionHub()->HolderCount(), 0u);
    // The test's uid is served again, so the shut-down calls below are refused for the shut-down
    // and not for the uid.
    app_->Service()->SetServedUid(::getuid());

    // During the shut-down nothing is taken any more.
    main_->CompanionHub()->BeginShutDown();
    EXPECT_EQ(Call("GameStart", {0, kGameEffect}).errorName(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(Call("TakeLightControl").errorName(), "org.freedesktop.DBus.Error.Failed");
}

// A hold taken by one connection turns the application's light control off. Another caller cannot
// give it back. Closing the holder's connection turns control on again and leaves no watched
// holder.
TEST_F(CompanionWindowTest, AHoldGoesWithItsCallersConnection) {
    test::LightSignalRecorder observer;
    ASSERT_TRUE(observer.Listen(client_));
    EXPECT_FALSE(Answer(Call("GiveBackLightControl"))) << "nothing was held";

    {
        // The connection closes only once no object refers to it any more.
        QDBusConnection holder = dbus_.Connect("holder");
        const QDBusMessage taken = CallAndWait(holder, AppCall("TakeLightControl"));
        ASSERT_TRUE(Answer(taken)) << taken.errorMessage().toStdString();
    }
    // The first signal, false, reports that the application gave up light control to the holder.
    ASSERT_TRUE(PumpUntil([&] { return observer.seen.size() == 1; }));
    EXPECT_FALSE(main_->LightControlOn());
    QDBusMessage get = QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << CCompanionBus::InterfaceName() << QStringLiteral("LightControl");
    EXPECT_FALSE(
        CallAndWait(client_, get).arguments().value(0).value<QDBusVariant>().variant().toBool());
    // Another caller's give-back is not the holder's.
    EXPECT_FALSE(Answer(Call("GiveBackLightControl")));

    // Closing the holder's connection ends its hold: a second signal, true, follows, and the
    // service stops watching it.
    dbus_.Disconnect("holder");
    ASSERT_TRUE(PumpUntil([&] { return observer.seen.size() == 2; }));
    EXPECT_EQ(observer.seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(main_->LightControlOn());
    EXPECT_TRUE(
        CallAndWait(client_, get).arguments().value(0).value<QDBusVariant>().variant().toBool());
    EXPECT_EQ(app_->Service()->WatchedHolders(), 0u);
}

// Twenty callers each send a take and disconnect without waiting for the reply, so some calls may
// be handled after their caller has left.
TEST_F(CompanionWindowTest, ACallerThatLeavesMidCallKeepsNoHold) {
    for (int round = 0; round < 20; ++round) {
        const QString name = QStringLiteral("quick%1").arg(round);
        {
            QDBusConnection quick = dbus_.Connect(name);
            quick.send(AppCall("TakeLightControl"));
        }
        dbus_.Disconnect(name);
    }
    // Whether a call was handled before or after its caller left, no hold may stay behind.
    PumpUntil([] { return false; }, 1s);
    EXPECT_EQ(main_->CompanionHub()->HolderCount(), 0u);
    EXPECT_EQ(app_->Service()->WatchedHolders(), 0u);
    EXPECT_TRUE(main_->LightControlOn());
}

// Sends 10000 takes in batches of 500, each call with a 20 s time-out, and waits up to 30 s per
// batch. Every take answers true, yet the caller holds one hold. One give-back ends it and a
// second finds nothing.
TEST_F(CompanionWindowTest, RepeatedTakesFromOneCallerMakeOneHold) {
    constexpr int kTakes = 10000;
    constexpr int kBatch = 500;
    int answered = 0;
    for (int sent = 0; sent < kTakes; sent += kBatch) {
        std::vector<QDBusPendingCall> calls;
        for (int i = 0; i < kBatch; ++i) {
            calls.push_back(client_.asyncCall(AppCall("TakeLightControl"), 20000));
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const QDBusPendingCall& c : calls) {
                    if (!c.isFinished()) {
                        return false;
                    }
                }
                return true;
            },
            30s));
        for (const QDBusPendingCall& c : calls) {
            answered += Answer(c.reply()) ? 1 : 0;
        }
    }
    EXPECT_EQ(answered, kTakes);
    EXPECT_EQ(main_->CompanionHub()->HolderCount(), 1u);
    EXPECT_EQ(app_->Service()->WatchedHolders(), 1u);
    EXPECT_TRUE(Answer(Call("GiveBackLightControl")));
    EXPECT_FALSE(Answer(Call("GiveBackLightControl")));
    EXPECT_TRUE(main_->LightControlOn());
}

// Quit gets its reply before quitRequested is emitted. A second Quit is refused with Failed, and
// the 200 ms pump gives a late second emission time to show.
TEST_F(CompanionWindowTest, QuitIsAnsweredThenAskedForOnce) {
    int quits = 0;
    QObject::connect(app_.get(), &CCompanionBus::quitRequested, [&] { ++quits; });
    const QDBusMessage reply = Call("Quit");
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return quits == 1; }));
    // Further calls meet an application on its way out.
    EXPECT_EQ(Call("Quit").errorName(), "org.freedesktop.DBus.Error.Failed");
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(quits, 1);
}

TEST_F(CompanionWindowTest, TheSupportedDevicesComeAsRowsAndAsTheRecord) {
    const QDBusMessage rows = Call("GetSupportedDevices");
    ASSERT_EQ(rows.type(), QDBusMessage::ReplyMessage) << rows.errorMessage().toStdString();
    // Each row is three unsigned ints: vendor, product and kind, in that order.
    EXPECT_EQ(rows.signature(), "a(uuu)");
    const auto list = qdbus_cast<CompanionDeviceList>(rows.arguments().value(0));
    const std::vector<SupportedDevice> expected = CCompanionHub::SupportedDevices();
    ASSERT_EQ(static_cast<std::size_t>(list.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CompanionDeviceRow& row = list[static_cast<qsizetype>(i)];
        const SupportedDevice got{row.vendorId, row.productId, row.kind};
        EXPECT_EQ(got, expected[i]) << i;
    }
    const QDBusMessage record = Call("GetSupportedDeviceRecord");
    // The record is a byte array of exactly 1024 bytes.
    ASSERT_EQ(record.signature(), "ay");
    EXPECT_EQ(record.arguments().value(0).toByteArray().size(), 1024);
}

}  // namespace
}  // namespace q417::ui
