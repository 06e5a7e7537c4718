// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Manager/LibrarySyncSettings.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"

#include <algorithm>
#include <string_view>

namespace vt {

// Reads and writes the sync settings straight through to the user defaults and keeps no copy, so a
// change made elsewhere shows at the next call. The excluded folders pass through one pair of
// methods: the setter stores standardized paths as JSON bytes and the getter parses them back.
// Removal and the exclusion test both build on that pair and compare standardized paths as plain
// text.
LibrarySyncSettings LibrarySyncSettings::standard() { return LibrarySyncSettings(platform::UserDefaults::standard()); }

bool LibrarySyncSettings::isEnabled() const { return defaults_.optionalBool(enabledKey).value_or(false); }

std::string LibrarySyncSettings::disabledReason() const {
    // Tells a stored value from an absent one; it does not look at what the value is.
    return defaults_.object(enabledKey) ? "turned off by the user" : "never turned on by the user";
}

bool LibrarySyncSettings::isPaused() const { return defaults_.boolValue(pausedKey); }

void LibrarySyncSettings::setPaused(bool paused) { defaults_.set(pausedKey, Value(paused)); }

std::vector<std::string> LibrarySyncSettings::excludedFolderPaths() const {
    auto data = defaults_.data(excludedFoldersKey);
    if (!data) return {};
    auto json = platform::parseJSON(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json || !json->isArray()) return {};
    std::vector<std::string> paths;
    for (const Value& entry : *json->asArray()) {
        const std::string* text = entry.asString();
        // One entry that is not a string discards the whole list, including the paths already
        // collected.
        if (!text) return {};
        paths.push_back(*text);
    }
    return paths;
}

void LibrarySyncSettings::setExcludedFolderPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> standardized;
    for (const std::string& path : paths) standardized.push_back(platform::standardizedPath(path).string());
    // std::unique drops only neighbouring equals, so the sort must come first: /b, /a, /b becomes
    // /a, /b, /b and then /a, /b.
    std::sort(standardized.begin(), standardized.end());
    standardized.erase(std::unique(standardized.begin(), standardized.end()), standardized.end());
    ValueArray array;
    for (const std::string& path : standardized) array.emplace_back(path);
    const std::string text = platform::toJSON(Value(std::move(array)), {false, true, false});
    defaults_.set(excludedFoldersKey, Value(Bytes(text.begin(), text.end())));
}

void LibrarySyncSettings::removeExcludedFolder(const std::string& path) {
    const std::string target = platform::standardizedPath(path).string();
    std::vector<std::string> kept = excludedFolderPaths();
    kept.erase(std::remove(kept.begin(), kept.end(), target), kept.end());
    setExcludedFolderPaths(kept);
}

bool LibrarySyncSettings::isExcluded(const std::filesystem::path& folderURL,
                                     const std::function<bool(const std::filesystem::path&)>& isInsideSharedMirror) const {
    if (isInsideSharedMirror && isInsideSharedMirror(folderURL)) return true;
    const std::string p = platform::standardizedPath(folderURL).string();
    for (const std::string& entry : excludedFolderPaths()) {
        // An empty entry has no last character for the check below to read.
        if (entry.empty()) continue;
        if (p == entry) return true;
        // The closing slash keeps the match on whole path components: /a/b covers /a/b/c but not
        // /a/bc. The root entry already ends in one and is used as it is.
        const std::string prefix = entry.back() == '/' ? entry : entry + "/";
        if (p.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace vt
