// The device manager's profile operations: the profile list of each device folder, and the
// switch and reset that rewrite a device's records from a profile.
#include <json/json.h>

#include "devices/CDeviceManager.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "platform/Folders.h"
#include "platform/Trace.h"

namespace q417 {

// --- Profiles ----------------------------------------------------------------------------------

CProfileList* CDeviceManager::ProfileListFor(int entry) {
    // Rejects indexes outside entries_, so callers get a null list for an entry that does not
    // exist. The negative test comes first because casting a negative int to size_t would wrap it
    // to a huge value.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        return nullptr;
    }
    // Called only for its side effect, which creates and initialises the folder's list, or reloads
    // a stale one, before the lookup below. The returned id is discarded. Lists are keyed by
    // folder name, so two entries with the same name share one list.
    ProfileIdFor(entries_[static_cast<std::size_t>(entry)].name);
    return profileLists_[entries_[static_cast<std::size_t>(entry)].name].get();
}

std::string CDeviceManager::ProfileIdFor(const std::string& folderName) {
    // operator[] inserts an empty pointer for a folder name not seen before, and the test below
    // fills it. A folder seen before keeps its list.
    auto& list = profileLists_[folderName];
    if (!list) {
        list = std::make_unique<CProfileList>();
        // A folder name with no row in kDeviceOptionRows is treated as a mouse. When rows repeat a
        // name, the first matching row wins.
        int kind = kDeviceKindMouse;
        for (const DeviceOptionRow& o : kDeviceOptionRows) {
            if (o.deviceName == folderName) {
                kind = o.kind;
                break;
            }
        }
        // An empty configured data folder falls back to DefaultDataFolder().
        std::string data = options_.deviceOptions.defaultDataFolder.empty()
                               ? DefaultDataFolder()
                               : options_.deviceOptions.defaultDataFolder;
        list->SetKind(kind);
        // The list gets the device's own folder, plus a file in the data folder named after the
        // device folder. Folder "X" with data folder "/d" gives "/d/X.Json".
        list->SetFolders(WithTrailingSlash(DeviceFolder(folderName)),
                         WithTrailingSlash(data) + folderName + ".Json");
        ProfileListResult r = list->Initialise();
        // A failed Initialise is only traced. The list stays in the map and is handed out as it
        // is, and later calls never retry Initialise because the pointer is now set.
        if (r != ProfileListResult::Done) {
            Trace(std::string("profile list of ") + folderName + ": " + ProfileListResultText(r));
        }
    } else if (list->NeedsReload()) {
        list->Reload();
    }
    return list->GetCurrentId();
}

namespace {

ProfileApplyResult Refused(ProfileListResult why) {
    ProfileApplyResult r;
    r.listResult = static_cast<int>(why);
    return r;
}

}  // namespace

// Maps the macro write result to a message. -1 gives message_text_7; a positive value gives
// message_text_16 with that value as its number. Zero and other negative values leave the message
// as it was.
ProfileApplyResult CDeviceManager::FinishApply(ProfileApplyResult r) {
    if (r.macroResult == -1) {
        r.messageKey = "message_text_7";
    } else if (r.macroResult > 0) {
        r.messageKey = "message_text_16";
        r.messageNumber = r.macroResult;
    }
    return r;
}

void CDeviceManager::SwitchProfile(int entry, int index,
                                   std::function<void(ProfileApplyResult)> done) {
    CProfileList* list = ProfileListFor(entry);
    if (list == nullptr) {
        done(Refused(ProfileListResult::NoSelection));
        return;
    }
    // The hook runs before Select, so it also runs when Select then refuses the index.
    if (beforeProfileChange_) {
        beforeProfileChange_(entry);
    }
    ProfileListResult selected = list->Select(index);
    if (selected != ProfileListResult::Done) {
        done(Refused(selected));
        return;
    }
    // Id, screen size and folder name are copied here so the lambdas below carry values and do not
    // read the list or entries_ when they run.
    const std::string id = list->GetCurrentId();
    const int width = options_.screenWidth;
    const int height = options_.screenHeight;
    const std::string folder = entries_[static_cast<std::size_t>(entry)].name;
    SubmitTo(
        entry,
        [id, width, height](CTavrenixUSBDevice& device) {
            ProfileApplyResult r;
            r.ran = true;
            device.SetProfileId(id);
            device.LoadFromProfile();
            device.RefreshKeyList();
            device.RefreshPanel();
            // The record is written before the macros. The key table is written only when the
            // macro write returns 0, so after a macro failure keyTableResult keeps its default.
            r.recordResult = device.WriteProfileRecord(0, 0, 1, width, height);
            r.macroResult = device.WriteMacros(device.CollectUsedMacros());
            if (r.macroResult == 0) {
                r.keyTableResult = device.WriteCurrentKeyTable(0);
            }
            return FinishApply(r);
        },
        [this, folder, entry, id, done](std::optional<ProfileApplyResult> r) {
            // The list is the folder's: the other devices of the folder take the new profile id
            // for their next load, but only the device that switched reloads, and only once.
            for (const SelectorEntry& e : entries_) {
                // Only other entries of the same folder get the id. The switching device is
                // skipped because the lambda above already set and loaded it.
                if (e.name == folder && e.index != entry) {
                    SubmitTo(
                        e.index,
                        [id](CTavrenixUSBDevice& device) {
                            device.SetProfileId(id);
                            return 0;
                        },
                        [](std::optional<int>) {});
                }
            }
            // An empty optional, meaning the submitted work produced no result, is reported as a
            // default-constructed result.
            done(r.value_or(ProfileApplyResult{}));
        });
}

void CDeviceManager::ResetDevice(int entry, bool full,
                                 std::function<void(ProfileApplyResult)> done) {
    // Same bounds test as ProfileListFor, but no profile list is consulted: the reset works from
    // the device alone.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        done(Refused(ProfileListResult::NoSelection));
        return;
    }
    if (beforeProfileChange_) {
        beforeProfileChange_(entry);
    }
    const int width = options_.screenWidth;
    const int height = options_.screenHeight;
    const int kind = entries_[static_cast<std::size_t>(entry)].kind;
    SubmitTo(
        entry,
        [full, width, height, kind](CTavrenixUSBDevice& device) {
            ProfileApplyResult r;
            r.ran = true;
            // ApplyProfile decides everything. Any value other than ResetResult::Done returns at
            // once with kMessageResetFailed, before anything is written to the device.
            r.resetResult = static_cast<int>(device.ApplyProfile());
            if (r.resetResult != static_cast<int>(ResetResult::Done)) {
                r.messageKey = kMessageResetFailed;
                return r;
            }
            r.keyTableResult = device.WriteCurrentKeyTable(0);
            // Every successful reset writes the key table and the record. A full reset refreshes
            // the panel and writes the record again, replacing recordResult.
            r.recordResult = device.WriteProfileRecord(0, 0, 1, width, height);
            if (full) {
                device.RefreshPanel();
                r.recordResult = device.WriteProfileRecord(0, 0, 1, width, height);
                // Only keyboards and mice have their macros rewritten. For other kinds macroResult
                // is never set here, so FinishApply adds no message of its own.
                if (kind == kDeviceKindKeyboard || kind == kDeviceKindMouse) {
                    r.macroResult = device.WriteMacros(device.CollectUsedMacros());
                    if (r.macroResult == 0) {
                        r.keyTableResult = device.WriteCurrentKeyTable(0);
                    }
                    device.RefreshPanel();
                }
            }
            return FinishApply(r);
        },
        [full, done](std::optional<ProfileApplyResult> r) {
            // The shell's colour presets go back to their defaults too, but only with a reset
            // that took place: a refused one leaves everything the user had.
            if (full && r && r->ran && r->resetResult == static_cast<int>(ResetResult::Done)) {
                std::string presets =
                    WithTrailingSlash(UserDataFolder()) + "color_option_info.config";
                // The result of std::remove is ignored, so a presets file that is already absent
                // is not an error.
                std::remove(presets.c_str());
            }
            done(r.value_or(ProfileApplyResult{}));
        });
}

void CDeviceManager::RunDeviceResetRequest(int entry) {
    // An out-of-range entry is dropped silently: no callback exists to report it.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        return;
    }
    if (beforeProfileChange_) {
        beforeProfileChange_(entry);
    }
    // Taken on the device's thread, so a second request that arrives meanwhile is not lost and
    // one keyboard's request never resets another's profile.
    SubmitTo(
        entry,
        [](CTavrenixUSBDevice& device) -> std::optional<std::string> {
            // Only a keyboard device can hold a reset request. Any other device, or a keyboard
            // with none pending, yields nullopt, and the completion below then does nothing.
            auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device);
            if (keyboard == nullptr || !keyboard->TakeResetRequest()) {
                return std::nullopt;
            }
            // The id is read in the same step that takes the request, so it names the profile in
            // use at that moment.
            return device.ProfileId();
        },
        [this, entry](std::optional<std::optional<std::string>> taken) {
            // An empty outer optional means the work gave no result. An empty inner one means no
            // request was taken.
            if (!taken || !*taken) {
                return;
            }
            const std::string& id = **taken;
            if (CProfileList* list = ProfileListFor(entry)) {
                ProfileListResult r =
                    id.empty() ? list->ResetProfileFile() : list->ResetProfileFile(id);
                if (r != ProfileListResult::Done) {
                    Trace(std::string("profile reset asked by the device: ") +
                          ProfileListResultText(r));
                }
            }
            // The device reloads even when the list is missing or its reset failed. It reads its
            // profile, then reloads from the device, and the completion discards the returned
            // value.
            SubmitTo(
                entry,
                [](CTavrenixUSBDevice& device) {
                    device.LoadFromProfile();
                    return device.ReloadFromDevice();
                },
                [](std::optional<int>) {});
        });
}

}  // namespace q417
