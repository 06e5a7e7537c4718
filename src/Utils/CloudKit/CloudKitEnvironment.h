// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

struct CloudKitEnvironmentDetection;

// Whether this process talks to the development or the production CloudKit environment,
// decided once from the build's code-signing entitlements.
class CloudKitEnvironment {
public:
    enum Value { development, production };

    constexpr CloudKitEnvironment(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    // "Development" or "Production".
    std::string rawValue() const;
    // Exact, case-sensitive match of a raw value.
    static std::optional<CloudKitEnvironment> fromRawValue(std::string_view text);

    // The environment of this process and why it was chosen; each computed once.
    static CloudKitEnvironment current();
    static const std::string& reason();

    // Reads the entitlements of the running process.
    static CloudKitEnvironmentDetection detect();
    // The decision itself; nothing stands for entitlements that could not be read at all.
    static CloudKitEnvironmentDetection detect(const std::optional<ValueMap>& entitlements);

    // A share link as shown or copied: marked with "~development" in the fragment when the
    // process talks to the development environment.
    static std::string decorateShareURL(const std::string& text);
    static std::string decorateShareURL(const std::string& text, CloudKitEnvironment environment);

    friend constexpr bool operator==(CloudKitEnvironment a, CloudKitEnvironment b) { return a.value_ == b.value_; }

private:
    Value value_;
};

struct CloudKitEnvironmentDetection {
    CloudKitEnvironment environment;
    std::string reason;
};

}  // namespace vt

template <>
struct std::hash<vt::CloudKitEnvironment> {
    std::size_t operator()(vt::CloudKitEnvironment environment) const noexcept {
        return std::hash<int>()(static_cast<int>(environment.value()));
    }
};
