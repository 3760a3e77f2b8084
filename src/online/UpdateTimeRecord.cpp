/*
 * Reads and writes the stored date of the last update check in a given folder. ReadUpdateTime
 * returns the stored text, returns nothing when the file is missing, and moves a damaged file
 * aside with a message. WriteUpdateTime rewrites the whole file atomically. UpdateDateText builds
 * the date text from a time value.
 */
#include "online/UpdateTimeRecord.h"

#include "platform/UiThreadCheck.h"

#include <json/json.h>

#include "platform/FileIo.h"
#include "profiles/CJsonFile.h"

namespace q417 {

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. Fields are not zero-padded,
// so month 3, day 5 ends in "-3-5".
std::string UpdateDateText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday);
}

UpdateTimeRead ReadUpdateTime(const std::string& folder) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    UpdateTimeRead read;
    // The folder is joined without a separator, so it must already end in '/'.
    const std::string path = folder + kUpdateTimeFile;
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    Json::Value root = CJsonFile::ReadDocument(path, state);
    // A missing file is not a fault: date stays nullopt and problem stays empty.
    if (state == CJsonFile::DocumentState::Missing) {
        return read;
    }
    // Any other document shape yields the null value, which falls through to the damaged path
    // below.
    const Json::Value& value = root.isObject() && root["updatelasttime"].isObject()
                                   ? root["updatelasttime"]["value"]
                                   : Json::Value::nullSingleton();
    // Any non-empty string of at most 32 characters is accepted; its text is not checked to be a
    // date. A read state other than Ok counts as damaged even when a value was found.
    if (state == CJsonFile::DocumentState::Ok && value.isString() && !value.asString().empty() &&
        value.asString().size() <= 32) {
        read.date = value.asString();
        return read;
    }
    // Damaged: kept aside, so the next good check writes a fresh one and nothing is lost.
    const std::string aside = CJsonFile::KeepAside(path);
    // KeepAside returns an empty name when the move failed, and the message then says so.
    read.problem = path + " could not be read" +
                   (aside.empty() ? std::string(" and could not be moved aside")
                                  : "; it was kept as " + aside);
    return read;
}

bool WriteUpdateTime(const std::string& folder, const std::string& date, std::string* error) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    Json::Value root(Json::objectValue);
    // The document is built from nothing, so this key is the only one the file will hold.
    root["updatelasttime"]["value"] = date;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "    ";
    // On failure WriteFileAtomically returns false and, when error is given, fills it.
    return WriteFileAtomically(folder + kUpdateTimeFile, Json::writeString(builder, root) + "\n",
                               error);
}

}  // namespace q417
