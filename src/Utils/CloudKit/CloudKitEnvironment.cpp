// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include "Platform/Security/Entitlements.h"

namespace vt {

namespace {

// Chooses between the development and the production environment and marks share links to match.
// The decision sits in the detect() that takes a map: a declared environment comes first, then
// get-task-allow, and production is the answer when neither settles it. current() and reason()
// keep what their first detection gave, and the short decorateShareURL() goes through current(),
// so links are marked alike for as long as the process runs.
constexpr const char* environmentKey = "com.apple.developer.icloud-container-environment";
constexpr const char* getTaskAllowKey = "com.apple.security.get-task-allow";
constexpr std::string_view developmentMarker = "~development";

// Changes only the letters A to Z, so the result does not depend on the locale.
std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Case does not count here, unlike in fromRawValue(), but the whole text must match: "DEVELOPMENT"
// is accepted, "development " with a space is not.
std::optional<CloudKitEnvironment> environmentNamed(const std::string& text) {
    const std::string lower = lowercased(text);
    if (lower == "development") return CloudKitEnvironment::development;
    if (lower == "production") return CloudKitEnvironment::production;
    return std::nullopt;
}

// A text, or a list of texts naming exactly one environment (possibly repeated), decides.
std::optional<CloudKitEnvironment> declaredEnvironment(const vt::Value* entitlement) {
    if (!entitlement) return std::nullopt;
    if (const std::string* text = entitlement->asString()) return environmentNamed(*text);
    const ValueArray* list = entitlement->asArray();
    if (!list) return std::nullopt;
    std::optional<CloudKitEnvironment> found;
    for (const auto& element : *list) {
        const std::string* text = element.asString();
        if (!text) return std::nullopt;  // not a list of texts
        const auto named = environmentNamed(*text);
        // An unknown name is passed over and does not spoil the list: "Production" beside "other"
        // still gives production.
        if (!named) continue;
        if (found && !(*found == *named)) return std::nullopt;  // both environments
        found = named;
    }
    // Still empty when the list is empty or names nothing known; detect() then goes on to
    // get-task-allow.
    return found;
}

}  // namespace

std::string CloudKitEnvironment::rawValue() const {
    return value_ == development ? "Development" : "Production";
}

std::optional<CloudKitEnvironment> CloudKitEnvironment::fromRawValue(std::string_view text) {
    if (text == "Development") return CloudKitEnvironment(development);
    if (text == "Production") return CloudKitEnvironment(production);
    return std::nullopt;
}

CloudKitEnvironment CloudKitEnvironment::current() {
    static const CloudKitEnvironment environment = detect().environment;
    return environment;
}

// The static keeps the text in place until the process exits, which is why a reference can be
// returned.
const std::string& CloudKitEnvironment::reason() {
    static const std::string text = detect().reason;
    return text;
}

CloudKitEnvironmentDetection CloudKitEnvironment::detect() {
    return detect(platform::Entitlements::forCurrentProcess());
}

CloudKitEnvironmentDetection CloudKitEnvironment::detect(const std::optional<ValueMap>& entitlements) {
    // Differs from an empty map, which passes this test and ends at the last return with another
    // reason.
    if (!entitlements) return {production, "the entitlements file beside the program cannot be read"};

    const auto find = [&](const char* key) -> const vt::Value* {
        const auto it = entitlements->find(key);
        return it == entitlements->end() ? nullptr : &it->second;
    };
    if (const auto declared = declaredEnvironment(find(environmentKey)))
        return {*declared, "declared in the entitlements file"};

    const vt::Value* getTaskAllow = find(getTaskAllowKey);
    // Only a boolean true counts; a text saying "true" leaves the answer at production.
    if (getTaskAllow && getTaskAllow->isBool() && getTaskAllow->asBool() == true)
        return {development, "inferred from get-task-allow"};

    return {production, "no entitlement names it (a release build?)"};
}

std::string CloudKitEnvironment::decorateShareURL(const std::string& text) {
    return decorateShareURL(text, current());
}

std::string CloudKitEnvironment::decorateShareURL(const std::string& text, CloudKitEnvironment environment) {
    if (environment == production || text.empty()) return text;
    // A link that already ends in the marker stays as it is, so decorating twice equals decorating
    // once. The length is compared first because the unsigned subtraction would wrap for a shorter
    // text.
    if (text.size() >= developmentMarker.size() &&
        text.compare(text.size() - developmentMarker.size(), developmentMarker.size(), developmentMarker) == 0)
        return text;
    // A link with a fragment gets the marker at its end, "x#abc" becoming "x#abc~development"; one
    // without gets a fragment of its own, "x" becoming "x#~development".
    if (text.find('#') != std::string::npos) return text + std::string(developmentMarker);
    return text + "#" + std::string(developmentMarker);
}

}  // namespace vt
