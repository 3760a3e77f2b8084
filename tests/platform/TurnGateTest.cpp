// Turns on a shared channel: the owner goes first, a guest never runs inside an owner's turn,
// the owner waits only for the guest turn in progress, and a stopped guest gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "platform/CommandThread.h"
#include "platform/TurnGate.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;

TEST(TurnGate, AGuestWaitsWhileTheOwnerHoldsOrWantsItsTurn) {
    CTurnGate gate;
    gate.EnterOwner();
    gate.EnterOwner();  // re-entrant on the owner's thread
    std::atomic<bool> guestIn{false};
    std::jthread guest([&](std::stop_token stop) {
        if (gate.EnterGuest(stop)) {
            guestIn = true;
            gate.LeaveGuest();
        }
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(guestIn.load());
    gate.LeaveOwner();
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(guestIn.load()) << "the outer turn is still held";
    gate.LeaveOwner();
    guest.join();
    EXPECT_TRUE(guestIn.load());
}

TEST(TurnGate, TheOwnerWaitsForTheGuestTurnInProgressAndThenGoesFirst) {
    CTurnGate gate;
    std::stop_source never;
    ASSERT_TRUE(gate.EnterGuest(never.get_token()));
    std::atomic<bool> ownerIn{false};
    std::thread owner([&] {
        gate.EnterOwner();
        ownerIn = true;
        std::this_thread::sleep_for(40ms);
        gate.LeaveOwner();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(ownerIn.load());
    gate.LeaveGuest();
    // The waiting owner takes the next turn, not a guest asking at the same time.
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(gate.EnterGuest(never.get_token()));
    EXPECT_TRUE(ownerIn.load());
    gate.LeaveGuest();
    owner.join();
}

TEST(TurnGate, AStoppedGuestGivesUpWithoutATurn) {
    CTurnGate gate;
    gate.EnterOwner();
    std::atomic<int> outcome{-1};
    std::jthread guest([&](std::stop_token stop) { outcome = gate.EnterGuest(stop) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    guest.request_stop();
    guest.join();
    EXPECT_EQ(outcome.load(), 0);
    gate.LeaveOwner();
}

TEST(TurnGate, EveryOperationOfACommandThreadRunsInsideTheOwnersTurn) {
    CTurnGate gate;
    CommandThread commands("gate-test");
    commands.SetWorkGate(&gate);
    std::stop_source never;
    ASSERT_TRUE(gate.EnterGuest(never.get_token()));
    std::atomic<bool> ran{false};
    commands.Loop().Post([&] { ran = true; });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(ran.load()) << "an operation ran inside a guest turn";
    gate.LeaveGuest();
    auto result = commands.SubmitAndWait([&](CommandContext&) {
        // A guest asking now must wait for the end of this operation.
        std::stop_source stop;
        std::thread guest([&] {
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
        });
        const bool got = gate.EnterGuest(stop.get_token());
        guest.join();
        return got;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(ran.load());
    EXPECT_GE(gate.OwnerTurns(), 1u);
    commands.Stop();
}

}  // namespace
}  // namespace q417
