// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBackend.h"

#include <functional>
#include <string>
#include <vector>

namespace vt::test {

// A film engine that serves one plug-in's descriptions from the test and writes down every
// call: "sync", "params", "live?", "setParam <name>", "press <name>".
class FakeFilmEngineHost final : public PBFilmEngineBackend {
public:
    ValueArray descriptions;
    bool live = true;
    std::optional<std::string> syncError;
    std::optional<std::string> setParamError;
    std::optional<std::string> pressError;
    // Runs on every accepted setParam (a plug-in that changes other parameters).
    std::function<void(FakeFilmEngineHost&, const std::string& name, const ValueArray& values)> onSetParam;
    std::vector<std::string> calls;
    std::vector<ValueMap> synced;

    static Value param(std::string name, std::string type, ValueArray defaults, ValueMap more = {}) {
        more["name"] = std::move(name);
        more["type"] = std::move(type);
        more["default"] = std::move(defaults);
        return Value(std::move(more));
    }
    Value* find(const std::string& name) {
        for (Value& description : descriptions)
            if (description["name"] == Value(name)) return &description;
        return nullptr;
    }
    void clearCalls() { calls.clear(); }

    std::string scanAndDescribe() override { return {}; }
    std::vector<std::string> discoveredIdentifiers() override { return {}; }
    ValueArray renderablePlugins() override { return {}; }
    ValueArray parametersForPlugin(const std::string&) override {
        calls.push_back("params");
        return descriptions;
    }
    Error beginLiveInstanceForPlugin(const std::string&, const ValueMap*) override { return std::nullopt; }
    Error syncLiveInstanceForPlugin(const std::string&, const ValueMap* params) override {
        calls.push_back("sync");
        synced.push_back(params ? *params : ValueMap{});
        if (syncError) return syncError;
        // A new live instance made from the dictionary: every other parameter at its default.
        for (Value& description : descriptions) {
            ValueMap& fields = *description.asMap();
            const Value* name = description.find("name");
            const auto given = params && name && name->isString() ? params->find(*name->asString()) : ValueMap::const_iterator{};
            Value value = params && name && given != params->end() ? given->second : description["default"];
            // Like the host, a choice holds its enum text.
            const Value* enums = description.find("enums");
            const ValueArray* list = value.asArray();
            if (enums && enums->isArray() && list && !list->empty() && (*list)[0].isNumber()) {
                const auto n = std::size_t(*(*list)[0].asInt());
                if (n < enums->asArray()->size()) value = ValueArray{(*enums->asArray())[n]};
            }
            fields["value"] = std::move(value);
        }
        live = true;
        return std::nullopt;
    }
    void destroyLiveInstance(const std::string&) override { live = false; }
    bool hasLiveInstanceForPlugin(const std::string&) override {
        calls.push_back("live?");
        return live;
    }
    Error setParam(const std::string& name, const Value* values, const std::string&) override {
        calls.push_back("setParam " + name);
        if (setParamError) return setParamError;
        const ValueArray list = values && values->isArray() ? *values->asArray() : ValueArray{};
        if (Value* description = find(name)) (*description->asMap())["value"] = list;
        if (onSetParam) onSetParam(*this, name, list);
        return std::nullopt;
    }
    Error pressButton(const std::string& name, const std::string&) override {
        calls.push_back("press " + name);
        return pressError;
    }
    void purgeCaches(bool) override {}
    Error renderPlugin(const std::string&, float*, std::int32_t, std::int32_t, const ValueMap*) override {
        return std::nullopt;
    }
};

// The panel's own lines among those a test captured from the buffered log, a line repeated
// at once counted once.
inline std::vector<std::string> panelLogLines(const std::vector<std::string>& lines) {
    std::vector<std::string> panel;
    for (const std::string& line : lines)
        if (line.find("🎛️ OFX") != std::string::npos && (panel.empty() || panel.back() != line)) panel.push_back(line);
    return panel;
}

}  // namespace vt::test
