#pragma once
// The bus's shared state, seen by the bus object and by the devices opened from it (which may
// outlive the bus): plugged connections with their paths, queues, faults and logs, and the
// physical units they reach. Everything here is guarded by Core::mu.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/Descriptors.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/ReceiverFirmware.h"

namespace q417::emu {

using Clock = std::chrono::steady_clock;

// hidraw keeps at most this many unread reports per open descriptor and drops newer ones.
constexpr std::size_t kMaxQueuedReports = 64;
constexpr std::chrono::microseconds kDefaultLatency{1000};

struct QueuedReport {
    Clock::time_point ready;
    std::vector<uint8_t> bytes;
};

// One open of one collection: its own report queue, as every hidraw descriptor has.
struct OpenState {
    std::size_t interfaceIndex = 0;
    std::size_t collectionIndex = 0;
    bool canRead = false;
    bool canWrite = false;
    std::condition_variable cv;
    std::deque<QueuedReport> queue;
    bool cancelled = false;
    bool gone = false;
};

struct CollectionPath {
    std::size_t interfaceIndex;
    std::size_t collectionIndex;
    std::string path;
};

// One plugged USB device: a physical device's cable, or a receiver.
struct Connection {
    DeviceId id = kNoDevice;
    const DeviceLayout* layout = nullptr;
    std::vector<CollectionPath> paths;
    bool present = true;
    FirmwareId firmwareId = FirmwareId::None;
    std::shared_ptr<DeviceFirmware> wired;       // on its cable
    std::unique_ptr<ReceiverFirmware> receiver;  // or a receiver relaying to its paired device
    std::vector<std::weak_ptr<OpenState>> opens;
    std::chrono::microseconds latency = kDefaultLatency;
    std::optional<uint16_t> version;  // firmware version reported instead of the layout's
    Clock::time_point lastReplyReady{};
    std::deque<Fault> faults;
    std::vector<CommandLogEntry> log;
    std::deque<OutputReportLogEntry> outputLog;  // at most kOutputReportLogSize, oldest first

    // The firmware this connection reaches (a receiver's paired device even while its link is
    // down, so that tests can look into it).
    DeviceFirmware* Reached() const { return receiver ? receiver->Paired().get() : wired.get(); }
};

// A physical device: its firmware and the layout of its cable.
struct Unit {
    std::shared_ptr<DeviceFirmware> firmware;
    const DeviceLayout* cable = nullptr;
    std::vector<const DeviceLayout*> receivers;  // the receivers it can be paired with
};

struct EmulatedHidBus::Core {
    std::mutex mu;
    std::map<DeviceId, std::shared_ptr<Connection>> devices;  // plugged ones, by id
    std::map<FirmwareId, Unit> units;
    DeviceId nextId = 1;
    uint32_t nextFirmware = 1;
    uint32_t nextInstance = 1;

    std::mutex listenerMu;
    std::map<int, ChangeListener> listeners;
    int nextListener = 1;

    std::shared_ptr<Connection> Find(DeviceId id) const {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second;
    }

    std::vector<std::string> Paths() {
        std::lock_guard lock(mu);
        std::vector<std::string> paths;
        for (const auto& [id, dev] : devices) {
            for (const CollectionPath& p : dev->paths) {
                paths.push_back(p.path);
            }
        }
        return paths;
    }

    FirmwareId AddUnit(Unit unit) {
        const FirmwareId id{nextFirmware++};
        units.emplace(id, std::move(unit));
        return id;
    }

    const Unit* FindUnit(FirmwareId id) const {
        auto it = units.find(id);
        return it == units.end() ? nullptr : &it->second;
    }

    // Delivers a notification of a physical device: on its cable when that is plugged in, else
    // through every receiver whose link to it is up. False when nothing carried it.
    bool NotifyFrom(FirmwareId firmware, uint16_t code) {
        for (auto& [id, dev] : devices) {
            if (dev->firmwareId == firmware && dev->wired) {
                return SendNotification(*dev, code);
            }
        }
        bool sent = false;
        for (auto& [id, dev] : devices) {
            if (dev->firmwareId == firmware && dev->receiver && dev->receiver->LinkUp()) {
                sent = SendNotification(*dev, code) || sent;
            }
        }
        return sent;
    }
    void NotifyFrom(FirmwareId firmware, std::span<const uint16_t> codes) {
        for (uint16_t code : codes) {
            NotifyFrom(firmware, code);
        }
    }

    // Queues a Consumer Control report on the connection's notification collection.
    static bool SendNotification(Connection& dev, uint16_t code) {
        if (dev.receiver && !dev.receiver->LinkUp()) {
            return false;
        }
        for (const CollectionPath& p : dev.paths) {
            const CollectionLayout& col =
                dev.layout->interfaces[p.interfaceIndex].collections[p.collectionIndex];
            if (col.role != CollectionRole::Notification) {
                continue;
            }
            const uint8_t report[3] = {col.inputReportId, static_cast<uint8_t>(code & 0xFF),
                                       static_cast<uint8_t>(code >> 8)};
            Deliver(dev, p.interfaceIndex, p.collectionIndex, report,
                    std::chrono::steady_clock::now() + dev.latency);
            return true;
        }
        return false;
    }

    // Hands one input report to every reader of the collection, readable at `ready`.
    static void Deliver(Connection& dev, std::size_t interfaceIndex, std::size_t collectionIndex,
                        std::span<const uint8_t> bytes, Clock::time_point ready) {
        std::erase_if(dev.opens, [](const std::weak_ptr<OpenState>& w) { return w.expired(); });
        for (const std::weak_ptr<OpenState>& w : dev.opens) {
            std::shared_ptr<OpenState> st = w.lock();
            if (!st || !st->canRead || st->interfaceIndex != interfaceIndex ||
                st->collectionIndex != collectionIndex || st->cancelled) {
                continue;
            }
            if (st->queue.size() < kMaxQueuedReports) {
                st->queue.push_back({ready, std::vector<uint8_t>(bytes.begin(), bytes.end())});
                st->cv.notify_all();
            }
        }
    }

    // Calls every change listener; never under mu, as listeners may call back into the bus.
    void NotifyListeners() {
        std::vector<ChangeListener> copy;
        {
            std::lock_guard lock(listenerMu);
            for (auto& [id, fn] : listeners) {
                copy.push_back(fn);
            }
        }
        for (auto& fn : copy) {
            fn();
        }
    }

    static void MarkGone(Connection& dev) {
        dev.present = false;
        for (const std::weak_ptr<OpenState>& w : dev.opens) {
            if (std::shared_ptr<OpenState> st = w.lock()) {
                st->gone = true;
                st->cv.notify_all();
            }
        }
        dev.opens.clear();
    }
};

}  // namespace q417::emu
