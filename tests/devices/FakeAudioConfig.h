/*
 * Implements the audio configuration interface over an in-memory map keyed by endpoint and
 * property name, logging every set and get in calls before deciding its outcome. Tests preload
 * readable values with Put, make a property unreadable with Forget, turn an endpoint off with
 * hasRender or hasCapture, and refuse sets by name through refuseSet. A refused set, or one on an
 * absent endpoint, is still logged but stores nothing and returns false; a get on an absent
 * endpoint or an unset name returns nullopt. Sets and LastSetOf filter the log so tests can check
 * what reached the library and with which second value.
 */
#pragma once
// A stand-in for the audio configuration library: it records every call and holds the values
// set, so a later read returns them. Properties can be made unreadable or refused.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/IAudioConfig.h"

namespace q417::test {

// One logged call. Gets log a value of 0; sets log their value as a double, widened from the int
// or float passed in.
struct AudioCall {
    enum class Op { SetInt, SetFloat, GetInt, GetText };
    Op op;
    AudioEndpoint endpoint;
    std::string name;
    double value = 0;  // sets only
    AudioSecondValue second;
};

class FakeAudioConfig : public IAudioConfig {
public:
    // Turning an endpoint off makes every set on it fail and every get on it return nullopt,
    // though each call is still logged.
    bool hasRender = true;
    bool hasCapture = true;
    // Names whose sets are refused on either endpoint; reads of those names still succeed.
    std::set<std::string> refuseSet;
    std::vector<AudioCall> calls;

    // Stores a value directly without logging it, to prepare what later reads will find.
    void Put(AudioEndpoint e, const std::string& name, double v) { values_[{e, name}] = v; }
    std::optional<double> Value(AudioEndpoint e, const std::string& name) const {
        auto it = values_.find({e, name});
        return it == values_.end() ? std::nullopt : std::optional<double>(it->second);
    }
    // After Forget the property reads as nullopt, as if it had never been set.
    void Forget(AudioEndpoint e, const std::string& name) { values_.erase({e, name}); }

    // The sets only, in order.
    std::vector<AudioCall> Sets() const {
        std::vector<AudioCall> out;
        for (const AudioCall& c : calls) {
            if (c.op == AudioCall::Op::SetInt || c.op == AudioCall::Op::SetFloat) {
                out.push_back(c);
            }
        }
        return out;
    }
    // Returns the last set of that name on any endpoint, refused or not, or null if there was
    // none. The pointer points into calls, so it holds only until calls next changes.
    const AudioCall* LastSetOf(const std::string& name) const {
        const AudioCall* found = nullptr;
        for (const AudioCall& c : calls) {
            if (c.name == name &&
                (c.op == AudioCall::Op::SetInt || c.op == AudioCall::Op::SetFloat)) {
                found = &c;
            }
        }
        return found;
    }

    bool HasEndpoint(AudioEndpoint e) const override {
        return e == AudioEndpoint::Render ? hasRender : hasCapture;
    }
    bool SetInt(AudioEndpoint e, std::string_view name, std::int32_t value,
                AudioSecondValue second) override {
        return DoSet(AudioCall::Op::SetInt, e, name, value, second);
    }
    bool SetFloat(AudioEndpoint e, std::string_view name, float value,
                  AudioSecondValue second) override {
        return DoSet(AudioCall::Op::SetFloat, e, name, value, second);
    }
    std::optional<std::int32_t> GetInt(AudioEndpoint e, std::string_view name,
                                       AudioSecondValue second) override {
        auto v = DoGet(AudioCall::Op::GetInt, e, name, second);
        // The cast cuts the stored double toward zero, so a stored 2.7 reads as 2.
        return v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
    }
    std::optional<double> GetText(AudioEndpoint e, std::string_view name,
                                  AudioSecondValue second) override {
        // Text reads return the same stored number as the other reads.
        return DoGet(AudioCall::Op::GetText, e, name, second);
    }

private:
    bool DoSet(AudioCall::Op op, AudioEndpoint e, std::string_view name, double value,
               AudioSecondValue second) {
        // Logged before the checks, so a refused set still appears in calls, Sets and LastSetOf.
        calls.push_back({op, e, std::string(name), value, second});
        if (!HasEndpoint(e) || refuseSet.count(std::string(name)) != 0) {
            return false;
        }
        // Ints and floats share one map, so a value set as one type reads back through the other.
        values_[{e, std::string(name)}] = value;
        return true;
    }
    std::optional<double> DoGet(AudioCall::Op op, AudioEndpoint e, std::string_view name,
                                AudioSecondValue second) {
        calls.push_back({op, e, std::string(name), 0, second});
        if (!HasEndpoint(e)) {
            return std::nullopt;
        }
        return Value(e, std::string(name));
    }

    // Keyed by endpoint and name, so the same name on render and on capture holds two separate
    // values.
    std::map<std::pair<AudioEndpoint, std::string>, double> values_;
};

}  // namespace q417::test
