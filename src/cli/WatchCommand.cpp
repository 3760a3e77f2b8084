// q417ctl watch: the device manager's events as they happen, until SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ostream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "transport/CommandResult.h"
#include "transport/DeviceIdentity.h"

namespace q417::cli {
namespace {

// Write end of the running watch's self-pipe; the signal handler only writes one byte to it.
std::atomic<int> gSignalPipe{-1};

// Does only an atomic load and one write(2), with errno saved and restored around them so the
// interrupted code keeps its own value. A failed write is ignored.
extern "C" void OnWatchSignal(int) {
    const int saved = errno;
    const int fd = gSignalPipe.load();
    if (fd >= 0) {
        const char c = 's';
        [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    }
    errno = saved;
}

// A non-blocking pipe; the event hook keeps it alive while the loop thread may still write.
struct SelfPipe {
    int readFd = -1;
    int writeFd = -1;
    // O_CLOEXEC keeps the descriptors out of child processes, and O_NONBLOCK stops Poke and the
    // drain loop from blocking. On failure both descriptors stay -1 and RunWatch reports it.
    SelfPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readFd = fds[0];
            writeFd = fds[1];
        }
    }
    ~SelfPipe() {
        if (readFd >= 0) {
            ::close(readFd);
        }
        if (writeFd >= 0) {
            ::close(writeFd);
        }
    }
    SelfPipe(const SelfPipe&) = delete;
    SelfPipe& operator=(const SelfPipe&) = delete;
    // The byte tells the reader why it woke: 's' (from the handler) stops the watch, while 'e'
    // from the event hook only wakes it.
    void Poke(char c) const { [[maybe_unused]] ssize_t n = ::write(writeFd, &c, 1); }
};

// SIGINT and SIGTERM go to the pipe while the watch runs; the old handlers come back after.
class SignalRedirect {
public:
    // The write end is published before the handlers are installed, so a signal that arrives right
    // after sigaction already finds it.
    explicit SignalRedirect(int writeFd) {
        gSignalPipe.store(writeFd);
        struct sigaction action {};
        action.sa_handler = OnWatchSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets interrupted calls elsewhere resume. poll can still return EINTR, and
        // RunWatch treats that as a wake-up.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    // Old handlers come back before the descriptor is cleared. In RunWatch, signals is declared
    // after pipe and so is destroyed first.
    ~SignalRedirect() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        gSignalPipe.store(-1);
    }
    SignalRedirect(const SignalRedirect&) = delete;
    SignalRedirect& operator=(const SignalRedirect&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// wParam and lParam mean different things for each notice. For FirmwareOld both are cut to 16 bits
// and shown through Hex4.
std::string NoticeText(DeviceNotice notice, int wParam, int lParam) {
    switch (notice) {
        case DeviceNotice::PowerStatus:
            return "power status " + std::to_string(wParam);
        case DeviceNotice::FirmwareOld:
            return "firmware update advised (product 0x" +
                   Hex4(static_cast<std::uint16_t>(wParam)) + ", version 0x" +
                   Hex4(static_cast<std::uint16_t>(lParam)) + ")";
        case DeviceNotice::InfoNotifyOn:
            return "device notifications on";
        case DeviceNotice::InfoNotifyOff:
            return "device notifications off";
        case DeviceNotice::ResetRequested:
            return "reset requested by the device";
        case DeviceNotice::PadProfileRead:
            return "pad read on profile " + std::to_string(wParam);
        case DeviceNotice::HeadsetAudioNotices:
            return "warning from the headset's audio set-up " + std::to_string(wParam) +
                   " (q417ctl headset status shows it)";
    }
    // A notice outside the listed ones prints its number.
    return "notice " + std::to_string(static_cast<int>(notice));
}

// Fixed names for the JSON "notice" field, with "unknown" for a value that is not listed.
const char* NoticeName(DeviceNotice notice) {
    switch (notice) {
        case DeviceNotice::PowerStatus:
            return "power";
        case DeviceNotice::FirmwareOld:
            return "firmwareOld";
        case DeviceNotice::InfoNotifyOn:
            return "notifyOn";
        case DeviceNotice::InfoNotifyOff:
            return "notifyOff";
        case DeviceNotice::ResetRequested:
            return "resetRequested";
        case DeviceNotice::PadProfileRead:
            return "padProfileRead";
        case DeviceNotice::HeadsetAudioNotices:
            return "headsetAudioNotices";
    }
    return "unknown";
}

std::string EntryText(const SessionEvent& e) {
    return EntryLabel(e.event.entry, e.entryName);
}

// Every event is turned into both a JSON object and a text line, and ctx.json picks which one is
// printed.
void PrintEvent(const CliContext& ctx, const SessionEvent& e) {
    using Type = DeviceManagerEvent::Type;
    const DeviceManagerEvent& ev = e.event;
    Json::Value doc(Json::objectValue);
    std::string text;
    // State events carry a state text rather than a typed event, so they are handled before the
    // type switch.
    if (e.isState) {
        doc["event"] = "state";
        doc["entry"] = ev.entry;
        doc["state"] = e.stateText;
        text = EntryText(e) + ": " + e.stateText;
    } else {
        switch (ev.type) {
            case Type::Activation:
                doc["event"] = "ready";
                text = "first detection pass done";
                break;
            case Type::Arrived:
            case Type::Removed: {
                const bool arrived = ev.type == Type::Arrived;
                doc["event"] = arrived ? "arrived" : "removed";
                doc["slot"] = ev.slot;
                doc["kind"] = ev.row.kind;
                doc["kindName"] = std::string(KindName(ev.row.kind));
                doc["role"] = std::string(RoleName(ev.row.role));
                doc["path"] = ev.path;
                text = std::string(arrived ? "arrived" : "removed") + ": slot " +
                       std::to_string(ev.slot) + ", " + std::string(KindName(ev.row.kind)) + " " +
                       std::string(RoleName(ev.row.role)) + " interface, " + ev.path;
                break;
            }
            case Type::Reachability:
                doc["event"] = "reachability";
                doc["entry"] = ev.entry;
                doc["reachable"] = ev.flag;
                text = EntryText(e) + ": " + (ev.flag ? "reachable" : "unreachable");
                break;
            case Type::Synchronised:
                doc["event"] = "synchronised";
                doc["entry"] = ev.entry;
                doc["result"] = ev.result;
                text = EntryText(e) + ": " +
                       (ev.result == kResultOk ? std::string("synchronised")
                                               : "synchronisation failed: " +
                                                     std::string(CommandResultText(ev.result)));
                break;
            case Type::Notice:
                doc["event"] = "notice";
                doc["entry"] = ev.entry;
                doc["notice"] = NoticeName(ev.notice);
                doc["code"] = static_cast<int>(ev.notice);
                doc["wParam"] = ev.wParam;
                doc["lParam"] = ev.lParam;
                text = EntryText(e) + ": " + NoticeText(ev.notice, ev.wParam, ev.lParam);
                break;
            case Type::ConnectionSwitched:
                doc["event"] = "connection";
                doc["entry"] = ev.entry;
                doc["connection"] = ev.flag ? "receiver" : "cable";
                // result 1 means the new connection opened; any other value reads as not opened.
                doc["opened"] = ev.result == 1;
                text = EntryText(e) + ": moved to the " + (ev.flag ? "receiver" : "cable") +
                       (ev.result == 1 ? "" : " (could not be opened)");
                break;
            // Returns before printing, so EntriesChanged produces no output in either form.
            case Type::EntriesChanged:
                return;
        }
    }
    if (ctx.json) {
        ctx.PrintJson(doc);
    } else {
        *ctx.out << text << '\n';
    }
}

}  // namespace

int RunWatch(CliContext& ctx, CliArgs args) {
    std::optional<std::chrono::milliseconds> duration;
    // The optional argument is a limit in milliseconds. It must be entirely digits, fit a long
    // long and not be negative: "1500" watches 1.5 s, while "1.5" or "-1" get the usage text.
    if (args.size() == 1) {
        long long ms = 0;
        const std::string& a = args[0];
        auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), ms);
        if (ec != std::errc() || end != a.data() + a.size() || ms < 0) {
            return ctx.Fail("usage: watch [MS]", 2);
        }
        duration = std::chrono::milliseconds(ms);
    } else if (!args.empty()) {
        return ctx.Fail("usage: watch [MS]", 2);
    }
    // Shared because the event hook keeps a copy, so the pipe stays open as long as the session
    // holds the hook.
    auto pipe = std::make_shared<SelfPipe>();
    if (pipe->readFd < 0) {
        return ctx.Fail("watch: cannot create a pipe", 1);
    }
    SignalRedirect signals(pipe->writeFd);
    // Started here: everything from the first detection pass on is shown.
    const bool fresh = !ctx.HasSession();
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (session == nullptr) {
        return ctx.Fail(error, 1);
    }
    std::size_t cursor = fresh ? 0 : session->EventCount();
    // The hook only pokes 'e', so all the printing stays on this thread.
    session->SetEventHook([pipe] { pipe->Poke('e'); });

    const auto deadline = duration ? std::chrono::steady_clock::now() + *duration
                                   : std::chrono::steady_clock::time_point::max();
    bool stop = false;
    while (!stop) {
        for (const SessionEvent& e : session->EventsFrom(cursor)) {
            PrintEvent(ctx, e);
            // The cursor moves past each printed event's sequence, so the next round prints no
            // event twice.
            cursor = e.sequence + 1;
        }
        ctx.out->flush();
        int timeout = -1;
        if (duration) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            // Without a limit poll waits forever. With one it waits at most the time left, capped
            // at 60 s: 90000 ms left waits 60000, then the loop checks the deadline again.
            timeout = static_cast<int>(std::min<long long>(left.count(), 60000));
        }
        pollfd p{pipe->readFd, POLLIN, 0};
        const int n = ::poll(&p, 1, timeout);
        // EINTR from a signal counts as a wake-up; any other poll error ends the watch.
        if (n < 0 && errno != EINTR) {
            break;
        }
        char buffer[64];
        ssize_t got = 0;
        // Drains the pipe until the non-blocking read returns nothing, so stale bytes cannot wake
        // the next poll. An 's' anywhere in them stops the loop after this round.
        while ((got = ::read(pipe->readFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                stop = stop || buffer[i] == 's';
            }
        }
    }
    // The hook is removed first, then events that arrived since the last round are printed once
    // more before returning.
    session->SetEventHook({});
    for (const SessionEvent& e : session->EventsFrom(cursor)) {
        PrintEvent(ctx, e);
    }
    ctx.out->flush();
    return 0;
}

}  // namespace q417::cli
