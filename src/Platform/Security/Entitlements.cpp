// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Security/Entitlements.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"

#include <cerrno>
#include <mutex>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Loads the entitlements JSON object from beside the executable, or from an override file when one
// is set. The override is shared state behind a mutex; forCurrentProcess picks the file and load
// reads it afresh on each call, with no caching.
std::mutex overrideMutex;
std::optional<fs::path> overrideFile;

}  // namespace

std::optional<ValueMap> Entitlements::forCurrentProcess() {
    std::optional<fs::path> file;
    {
        // Copied out so that the file is read without holding the lock.
        std::lock_guard lock(overrideMutex);
        file = overrideFile;
    }
    if (!file) {
        const fs::path directory = Bundle::executableDirectory();
        if (directory.empty()) return std::nullopt;  // the running executable cannot be found
        file = directory / fileName;
    }
    return load(*file);
}

std::optional<ValueMap> Entitlements::load(const fs::path& file) {
    Result<std::string> text = readFile(file);
    if (!text) {
        // No file: an unsigned build, which has no entitlements.
        if (text.error().code == ENOENT) return ValueMap{};
        return std::nullopt;
    }
    Result<Value> parsed = parseJSON(*text);
    if (!parsed) return std::nullopt;
    // Valid JSON that is not an object, such as an array, counts as unreadable, not as empty.
    ValueMap* map = parsed->asMap();
    if (!map) return std::nullopt;
    return std::move(*map);
}

void Entitlements::setFileForTesting(std::optional<fs::path> file) {
    std::lock_guard lock(overrideMutex);
    overrideFile = std::move(file);
}

}  // namespace vt::platform
