// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/RenderInputs/RawColorProfiles.h"

#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/ColorSync/ICCProfile.h"
#include "Platform/ColorSync/InstalledProfiles.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Builds the list of RGB output profiles and finds a profile's file by its name. The list joins
// the installed profiles with those in the program's resource folder, sorts them, and keeps one
// entry per name behind the built-in one. Calls to all() build it afresh, while iccPath keeps the
// first result in this shared state. Profiles installed later are therefore not found by iccPath
// until the cache is reset.
struct ProfileState {
    std::mutex lock;                                            // the profile list's lock
    std::optional<std::vector<RawColorProfiles::Entry>> cache;  // filled by the first lookup
    std::mutex resourceLock;
    std::optional<fs::path> resourceFolder;  // tests only
};

ProfileState& state() {
    static platform::detail::NoDestructor<ProfileState> instance;
    return *instance;
}

fs::path resourceFolder() {
    ProfileState& s = state();
    {
        // Needs a mutex of its own: iccPath holds the list's lock while all() leads here, and
        // locking the same std::mutex twice on one thread is undefined behaviour.
        std::lock_guard guard(s.resourceLock);
        if (s.resourceFolder) return *s.resourceFolder;
    }
    return platform::Bundle::executableDirectory();
}

std::vector<fs::path> iccFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop without an exception, keeping
    // whatever was found so far. The extension test is case-sensitive, so "A.ICC" is passed over.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ".icc" && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting by path makes it repeatable which of two files with
    // the same profile name is kept later.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<fs::path> RawColorProfiles::applicationProfileURLs() {
    const fs::path root = resourceFolder();
    if (root.empty()) return {};
    // The first folder that has any .icc file wins; the folders are not merged.
    for (const fs::path& folder : {root / "profiles", root / "Resources" / "profiles", root}) {
        std::vector<fs::path> files = iccFilesIn(folder);
        if (!files.empty()) return files;
    }
    return {};
}

std::optional<std::string> RawColorProfiles::profileDescription(std::string_view bytes) {
    return platform::iccProfileDescription(bytes);
}

std::vector<RawColorProfiles::Entry> RawColorProfiles::applicationEntries(const std::vector<fs::path>& urls) {
    std::vector<Entry> entries;
    for (const fs::path& url : urls) {
        auto bytes = platform::readFile(url);
        // A file that cannot be read is left out and the others are still listed.
        if (!bytes) continue;
        const std::string& data = bytes.value();
        // Must precede the two header checks below, so that they get data long enough to hold an
        // ICC header.
        if (data.size() < platform::kICCMinimumSize) continue;
        if (platform::iccDataColorSpace(data) != "RGB ") continue;
        // Only real profiles: a file that merely carries the extension is never offered.
        if (!platform::hasICCSignature(data)) continue;
        std::optional<std::string> name = profileDescription(data);
        entries.push_back({name ? *name : url.stem().string(), url.string()});
    }
    return entries;
}

bool RawColorProfiles::collectInstalledProfile(const platform::InstalledProfileInfo& info, std::vector<Entry>& list) {
    if (info.colorSpace != "RGB ") return true;
    // Unlike a carried file, an installed profile without a description is dropped, not named
    // after its file.
    if (info.description && !info.description->empty() && !info.url.empty()) {
        list.push_back({*info.description, info.url.string()});
    }
    return true;
}

std::vector<RawColorProfiles::Entry> RawColorProfiles::all() {
    std::vector<Entry> found;
    platform::iterateInstalledProfiles(
        [&](const platform::InstalledProfileInfo& info) { return collectInstalledProfile(info, found); });
    std::vector<Entry> application = applicationEntries(applicationProfileURLs());
    found.insert(found.end(), application.begin(), application.end());
    // Stable, so entries that compare equal stay in the order they were added, installed ones
    // before carried ones. With the same name in both, the installed file is the one kept below.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry& a, const Entry& b) { return platform::localizedStandardCompare(a.name, b.name) < 0; });

    std::vector<Entry> list{{kBuiltInName, ""}};
    // Seeded with the built-in name, so a profile file described as "sRGB (default)" cannot add a
    // second entry or give that name a path.
    std::set<std::string> seen{kBuiltInName};
    for (Entry& entry : found) {
        if (seen.insert(entry.name).second) list.push_back(std::move(entry));
    }
    return list;
}

std::optional<std::string> RawColorProfiles::iccPath(const std::optional<std::string>& name) {
    // A missing name counts as a default name and ends here, which is what allows *name to be read
    // in the loop.
    if (isDefaultProfileName(name)) return std::nullopt;
    ProfileState& s = state();
    std::lock_guard guard(s.lock);
    // Built while the lock is held, so that concurrent first lookups build it once.
    if (!s.cache) s.cache = all();
    for (const Entry& entry : *s.cache) {
        if (entry.name == *name) {
            if (entry.path.empty()) return std::nullopt;
            return entry.path;
        }
    }
    return std::nullopt;
}

// Leaves an already built list alone: iccPath sees the new folder only after resetCacheForTesting
// as well.
void RawColorProfiles::setResourceFolderForTesting(std::optional<fs::path> folder) {
    ProfileState& s = state();
    std::lock_guard guard(s.resourceLock);
    s.resourceFolder = std::move(folder);
}

void RawColorProfiles::resetCacheForTesting() {
    ProfileState& s = state();
    std::lock_guard guard(s.lock);
    s.cache.reset();
}

}  // namespace vt
