#pragma once
// Turns on one device channel between its owner (the command thread: each batch of operations
// runs whole) and one guest (the live colour stream: one whole frame per turn). The owner goes
// first: a guest waits while the owner holds the gate or waits for it, so configuration slips in
// between two frames and never between two chunks of one; the owner waits at most for the frame
// in flight. The owner side is re-entrant on its own thread.
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace q417 {

class CTurnGate {
public:
    void EnterOwner();
    void LeaveOwner();
    // False (no turn taken) when `stop` was requested while waiting.
    bool EnterGuest(std::stop_token stop);
    void LeaveGuest();

    // Owner turns taken so far (tests).
    unsigned long OwnerTurns() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::thread::id owner_;
    int ownerDepth_ = 0;
    int ownersWaiting_ = 0;
    bool guestInside_ = false;
    unsigned long ownerTurns_ = 0;
};

// Holds the owner's turn for a scope.
class OwnerTurn {
public:
    explicit OwnerTurn(CTurnGate* gate) : gate_(gate) {
        if (gate_ != nullptr) {
            gate_->EnterOwner();
        }
    }
    ~OwnerTurn() {
        if (gate_ != nullptr) {
            gate_->LeaveOwner();
        }
    }
    OwnerTurn(const OwnerTurn&) = delete;
    OwnerTurn& operator=(const OwnerTurn&) = delete;

private:
    CTurnGate* gate_;
};

}  // namespace q417
