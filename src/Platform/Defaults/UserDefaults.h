// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt::platform {

// Posted on the default notification centre after every change of a domain's stored
// values, on the thread that made it, with the changed UserDefaults as the object and no
// user info. Windows that re-read settings observe it (on the main queue).
inline constexpr const char* userDefaultsDidChangeNotification = "VTUserDefaultsDidChange";

// Typed preferences of one domain, kept in memory and persisted as one JSON file
// ("<domain>.json" in the config folder), written atomically in the background.
// Safe to use from any thread.
//
// Reads check the stored type: a string stored where a bool is read gives the default.
// Numbers read as bool (non-zero is true) and integers and doubles convert to each other.
class UserDefaults {
public:
    // The app's own domain (the bundle identifier), in the config folder.
    static UserDefaults& standard();
    // Another domain's preferences, read from the same folder (for migrations).
    explicit UserDefaults(std::string domain, std::filesystem::path directory = {});
    ~UserDefaults();

    const std::string& domain() const;
    std::filesystem::path filePath() const;

    std::optional<Value> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    bool boolValue(const std::string& key) const;            // false when absent or not a number/bool
    std::optional<bool> optionalBool(const std::string& key) const;  // only a stored bool
    std::int64_t integer(const std::string& key) const;      // 0 when absent
    double doubleValue(const std::string& key) const;        // 0 when absent
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<ValueArray> array(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<ValueMap> dictionary(const std::string& key) const;

    // A null Value removes the key. Posts userDefaultsDidChangeNotification when the stored
    // value changed (setting the value already stored posts nothing).
    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Fallbacks that reads use when the key is not stored; never persisted.
    void registerDefaults(const ValueMap& defaults);
    // Everything stored (registered defaults excluded).
    ValueMap dictionaryRepresentation() const;
    // Blocks until everything set so far is on disk.
    void synchronize();

    // Test hook: forget the standard instance so the next use reads the folder again.
    static void resetStandardForTesting();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vt::platform
