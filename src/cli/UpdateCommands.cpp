// q417ctl update: the update server's address, and checking, downloading and installing through
// the same session the settings window uses.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "devices/CUpdateDeviceSource.h"
#include "online/CUpdateSession.h"
#include "online/UpdateConfig.h"
#include "platform/SettingsStore.h"

namespace q417::cli {
namespace {

// Bad arguments exit with 2. The other failures in this file pass 1 directly.
constexpr int kExitUsage = 2;
constexpr const char* kUsage =
    "usage: update server [URL|none] | update check | update download [TARGET...] | "
    "update install [TARGET...]   (TARGET: app, an entry number or a device word)";
// Printed when no server is set, and also used as the refusal for check, download and install.
constexpr const char* kNoServer = "No update server is set";

// AvailableAgain reads the same as Available. "?" is only for values outside the enumerators.
const char* StateWord(EntryState state) {
    switch (state) {
        case EntryState::NoUpdate:
            return "no update";
        case EntryState::Available:
        case EntryState::AvailableAgain:
            return "update available";
        case EntryState::Waiting:
            return "waiting";
        case EntryState::Downloading:
            return "downloading";
        case EntryState::Downloaded:
            return "downloaded";
        case EntryState::Installing:
            return "installing";
        case EntryState::Done:
            return "up to date";
        case EntryState::Failed:
            return "failed";
    }
    return "?";
}

// With no argument it prints the stored configuration. With one it stores a URL, or clears the
// server when the word is "none".
int RunServer(CliContext& ctx, CliArgs args) {
    if (args.size() > 1) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    if (args.empty()) {
        const UpdateConfig config = LoadUpdateConfig();
        if (ctx.json) {
            Json::Value doc(Json::objectValue);
            doc["server"] = config.server;
            doc["caFile"] = config.caFile;
            doc["problem"] = config.problem;
            ctx.PrintJson(doc);
        } else {
            *ctx.out << (config.HasServer() ? config.server : std::string(kNoServer)) << "\n";
            if (!config.caFile.empty()) {
                *ctx.out << "certificates: " << config.caFile << "\n";
            }
            if (!config.problem.empty()) {
                *ctx.out << config.problem << "\n";
            }
        }
        // A configuration problem is still printed in full, and it then makes the exit code 1.
        return config.problem.empty() ? 0 : 1;
    }
    std::optional<std::string> url;
    // "none" leaves url empty, and StoreUpdateServer takes that as a clear. Any other word must
    // pass ServerUrlProblem, or it is refused with exit 2 before anything is stored.
    if (args[0] != "none") {
        url = args[0];
        if (std::string why = ServerUrlProblem(*url); !why.empty()) {
            return ctx.Fail("refused: " + why, kExitUsage);
        }
    }
    std::string error;
    if (!StoreUpdateServer(url, &error)) {
        return ctx.Fail(error, 1);
    }
    // In JSON mode a successful store prints nothing, so only the exit code reports the result.
    if (!ctx.json) {
        *ctx.out << (url ? "update server set to " + *url : std::string("update server cleared"))
                 << " (" << SettingsStore::FilePath() << ")\n";
    }
    return 0;
}

Json::Value EntryJson(const UpdateEntryView& e) {
    Json::Value v(Json::objectValue);
    v["name"] = e.name;
    // Targets are shown in the words the user types: "app" or the device entry plus one, so
    // deviceEntry 0 shows as 1.
    v["target"] = e.application ? Json::Value("app") : Json::Value(e.deviceEntry + 1);
    v["current"] = e.currentText;
    v["latest"] = e.latestText;
    v["state"] = static_cast<int>(e.state);
    v["stateText"] = StateWord(e.state);
    if (!e.failure.empty()) {
        v["failure"] = e.failure;
    }
    if (!e.note.empty()) {
        v["note"] = e.note;
    }
    if (!e.localFile.empty()) {
        v["file"] = e.localFile;
    }
    return v;
}

// only holds indices into view.entries. An empty set prints every entry.
void PrintEntries(CliContext& ctx, const UpdateSessionView& view, const std::set<int>& only) {
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["overall"] = static_cast<int>(view.overall);
        doc["lastCheck"] = view.lastCheckDate;
        Json::Value list(Json::arrayValue);
        for (std::size_t i = 0; i < view.entries.size(); ++i) {
            if (only.empty() || only.contains(static_cast<int>(i))) {
                list.append(EntryJson(view.entries[i]));
            }
        }
        doc["targets"] = list;
        ctx.PrintJson(doc);
        return;
    }
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        if (!only.empty() && !only.contains(static_cast<int>(i))) {
            continue;
        }
        const UpdateEntryView& e = view.entries[i];
        const std::string target =
            e.application ? std::string("app") : std::to_string(e.deviceEntry + 1);
        *ctx.out << target << "  " << e.name << "  " << e.currentText;
        if (!e.latestText.empty()) {
            *ctx.out << " -> " << e.latestText;
        }
        *ctx.out << "  " << StateWord(e.state);
        if (!e.failure.empty()) {
            *ctx.out << ": " << e.failure;
        }
        if (!e.note.empty()) {
            *ctx.out << " (" << e.note << ")";
        }
        *ctx.out << "\n";
    }
}

// The session's entries named by TARGET words; nullopt (after the message) on a bad word.
std::optional<std::set<int>> ResolveTargets(CliContext& ctx, CliSession* session,
                                            const UpdateSessionView& view, CliArgs words,
                                            int* exitCode) {
    // Being a set, chosen collapses repeated words into one index. No words gives an empty set,
    // which RunTransfer takes as every tickable entry.
    std::set<int> chosen;
    // One copy of the selector entries for every word.
    std::vector<SelectorEntry> entries;
    if (!words.empty()) {
        entries = session->OnLoop([session] { return session->Manager().Entries(); });
    }
    for (const std::string& word : words) {
        int found = -1;
        // "app" takes the last application entry in view.entries. If there is none, found stays -1
        // and the word is refused below.
        if (word == "app") {
            for (std::size_t i = 0; i < view.entries.size(); ++i) {
                if (view.entries[i].application) {
                    found = static_cast<int>(i);
                }
            }
        } else {
            // Any other word must parse as a device selector and then name a selector entry. Both
            // failures go through ctx.Fail and hand its code back through exitCode.
            std::optional<DeviceSelector> selector = ParseDeviceSelector(word);
            if (!selector) {
                *exitCode = ctx.Fail("unknown update target: " + word, kExitUsage);
                return std::nullopt;
            }
            std::string error;
            int code = 0;
            std::optional<int> entry =
                ChooseEntry(entries, selector, kAllKinds, 0, "update", &error, &code);
            if (!entry) {
                *exitCode = ctx.Fail(error, 1);
                return std::nullopt;
            }
            // The selector entry is then matched to the update entry with the same deviceEntry. A
            // device without one is refused with "no update target".
            for (std::size_t i = 0; i < view.entries.size(); ++i) {
                if (!view.entries[i].application && view.entries[i].deviceEntry == *entry) {
                    found = static_cast<int>(i);
                }
            }
        }
        if (found < 0) {
            *exitCode = ctx.Fail("no update target " + word, 1);
            return std::nullopt;
        }
        chosen.insert(found);
    }
    return chosen;
}

// An entry is finished when it failed, is done, or has no update. For a download, Downloaded also
// counts; an install must go past it.
bool Finished(EntryState s, bool install) {
    if (s == EntryState::Failed || s == EntryState::Done || s == EntryState::NoUpdate) {
        return true;
    }
    return !install && s == EntryState::Downloaded;
}

int RunTransfer(CliContext& ctx, const std::string& sub, CliArgs args) {
    const bool check = sub == "check";
    const bool install = sub == "install";
    // check takes no targets, while download and install take zero or more.
    if (check && !args.empty()) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const UpdateConfig config = LoadUpdateConfig();
    if (!config.problem.empty()) {
        return ctx.Fail(config.problem, 1);
    }
    if (!config.HasServer()) {
        // Nothing goes on the network without a server of the user's choice.
        return ctx.Fail(kNoServer, 1);
    }
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (!session) {
        return ctx.Fail(error, 1);
    }
    // The settle result is ignored here: the update work goes ahead with whatever devices are
    // known.
    session->WaitSettled();
    CUpdateDeviceSource devices(session->Manager());
    UpdateSessionOptions options;
    options.config = config;
    options.configGiven = true;
    options.installAfterDownload = install;
    // Progress is drawn only when stderr is a terminal and JSON output is off, so redirected
    // output never gets carriage-return lines.
    const bool terminal = ::isatty(STDERR_FILENO) != 0 && !ctx.json;
    // Created on this thread, but its observer, Start, Confirm and destruction are all run through
    // OnLoop.
    auto updates = std::make_unique<CUpdateSession>(session->Loop(), &devices, options);
    std::mutex shownMutex;
    // Holds the last progress text drawn, so repeated views with the same name and percentage,
    // such as " 42%", draw it only once.
    std::string lastLine;
    session->OnLoop([&] {
        updates->SetObserver([&, terminal](const UpdateSessionView& view) {
            if (!terminal) {
                return;
            }
            for (const UpdateEntryView& e : view.entries) {
                if (e.state == EntryState::Downloading) {
                    std::lock_guard lock(shownMutex);
                    std::string line = e.name + " " + std::to_string(e.percent) + "%";
                    if (line != lastLine) {
                        std::fprintf(stderr, "\r%s   ", line.c_str());
                        lastLine = line;
                    }
                }
            }
        });
        updates->Start();
    });
    // The check must be idle before the view is read, because the targets are resolved against
    // that view.
    updates->WaitIdle();
    UpdateSessionView view = updates->View();
    int code = 0;
    std::set<int> chosen;
    if (!check) {
        std::optional<std::set<int>> resolved = ResolveTargets(ctx, session, view, args, &code);
        if (!resolved) {
            // On a bad target the update session is destroyed on the loop before returning, just
            // as at the end.
            session->OnLoop([&] { updates.reset(); });
            return code;
        }
        chosen = *resolved;
        // No target words means every entry whose tick is enabled.
        if (chosen.empty()) {
            for (std::size_t i = 0; i < view.entries.size(); ++i) {
                if (view.entries[i].tickEnabled) {
                    chosen.insert(static_cast<int>(i));
                }
            }
        }
        // In a single loop call, every entry's tick is set (on for chosen entries, off for the
        // rest) before Confirm starts the transfer.
        session->OnLoop([&] {
            for (std::size_t i = 0; i < view.entries.size(); ++i) {
                updates->SetTicked(static_cast<int>(i), chosen.contains(static_cast<int>(i)));
            }
            updates->Confirm();
        });
        updates->WaitIdle();
        view = updates->View();
        // Ends the carriage-return progress line with a newline, but only if one was drawn.
        if (terminal && !lastLine.empty()) {
            std::fprintf(stderr, "\n");
        }
    }
    PrintEntries(ctx, view, chosen);
    // For check, any entry with a failure text makes the exit code 1. For download and install,
    // only the chosen entries count.
    if (check) {
        for (const UpdateEntryView& e : view.entries) {
            if (!e.failure.empty()) {
                code = 1;
            }
        }
    } else {
        for (int i : chosen) {
            const UpdateEntryView& e = view.entries[static_cast<std::size_t>(i)];
            // A chosen entry that failed or did not reach its finished state gives 1. The
            // exception is an install still Installing after being handed over, which counts as
            // success.
            if (e.state == EntryState::Failed || !Finished(e.state, install)) {
                if (!(install && e.state == EntryState::Installing && e.handedOver)) {
                    code = 1;
                }
            }
            // NoUpdate with a failure text also gives 1, even though Finished treats NoUpdate as
            // finished.
            if (e.state == EntryState::NoUpdate && !e.failure.empty()) {
                code = 1;
            }
        }
        // An empty chosen set here means no entry was tickable, and the exit code stays 0.
        if (chosen.empty() && !ctx.json) {
            *ctx.out << "nothing to " << sub << "\n";
        }
    }
    // The session's observer and worker go before the loop's devices do.
    session->OnLoop([&] { updates.reset(); });
    return code;
}

}  // namespace

int RunUpdate(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const std::string& sub = args[0];
    if (sub == "server") {
        // subspan(1) drops the sub-command word, so each runner sees only its own arguments.
        return RunServer(ctx, args.subspan(1));
    }
    if (sub == "check" || sub == "download" || sub == "install") {
        return RunTransfer(ctx, sub, args.subspan(1));
    }
    return ctx.Fail(kUsage, kExitUsage);
}

}  // namespace q417::cli
