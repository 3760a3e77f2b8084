/*
 * Implements CTurnGate with one mutex and one condition_variable_any. owner_ and ownerDepth_
 * record which thread owns the gate and how deeply it has re-entered, ownersWaiting_ counts owners
 * queued, and guestInside_ marks the guest's turn. Each leave notifies all waiters, so whichever
 * side's predicate now holds goes ahead.
 */
#include "platform/TurnGate.h"

namespace q417 {

void CTurnGate::EnterOwner() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    // A nested EnterOwner on the owning thread only deepens the turn; each one needs its own
    // LeaveOwner.
    if (ownerDepth_ > 0 && owner_ == self) {
        ++ownerDepth_;
        return;
    }
    // Counted before waiting: a nonzero ownersWaiting_ is what makes EnterGuest hold back.
    ++ownersWaiting_;
    changed_.wait(lock, [&] { return !guestInside_ && ownerDepth_ == 0; });
    --ownersWaiting_;
    owner_ = self;
    ownerDepth_ = 1;
    ++ownerTurns_;
}

void CTurnGate::LeaveOwner() {
    {
        std::lock_guard lock(mutex_);
        // A LeaveOwner at depth 0 does nothing; waiters are woken only when the depth reaches 0.
        if (ownerDepth_ == 0 || --ownerDepth_ > 0) {
            return;
        }
        owner_ = {};
    }
    changed_.notify_all();
}

bool CTurnGate::EnterGuest(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] {
            return !guestInside_ && ownerDepth_ == 0 && ownersWaiting_ == 0;
        })) {
        return false;
    }
    guestInside_ = true;
    return true;
}

void CTurnGate::LeaveGuest() {
    {
        std::lock_guard lock(mutex_);
        guestInside_ = false;
    }
    changed_.notify_all();
}

unsigned long CTurnGate::OwnerTurns() const {
    std::lock_guard lock(mutex_);
    return ownerTurns_;
}

}  // namespace q417
