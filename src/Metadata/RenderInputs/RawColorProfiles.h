// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {
struct InstalledProfileInfo;
}

namespace vt {

// The output colour profiles an editor offers: the built-in sRGB entry, then the installed RGB
// ICC profiles and those the program carries, by name. Only files with the ICC signature are
// ever listed, so a profile name read from a sidecar can only lead to such a file.
class RawColorProfiles {
public:
    struct Entry {
        std::string name;  // the profile's description
        std::string path;  // the ICC file; empty for the built-in entry

        bool operator==(const Entry&) const = default;
    };

    static constexpr const char* kBuiltInName = "sRGB (default)";

    // A fresh list on every call: "sRGB (default)" first, then every other name once.
    static std::vector<Entry> all();

    // The ICC file of the named profile, from the list as it was on the first lookup;
    // nothing for the default names ("sRGB (default)", "sRGB (predefinito)", "Embedded", empty
    // or none), an unknown name or the built-in entry.
    static std::optional<std::string> iccPath(const std::optional<std::string>& name);

    // The profiles the program carries: *.icc in <resources>/profiles, else in
    // <resources>/Resources/profiles, else in <resources> itself, where <resources> is the
    // executable's folder.
    static std::vector<std::filesystem::path> applicationProfileURLs();
    // Entries of the files that are RGB ICC profiles (at least 132 bytes, "acsp" signature,
    // data colour space "RGB "), named by their description or else their file name.
    static std::vector<Entry> applicationEntries(const std::vector<std::filesystem::path>& urls);
    static std::optional<std::string> profileDescription(std::string_view bytes);
    // Adds an entry for an RGB profile with a description and a path; always true, so that
    // the iteration goes on.
    static bool collectInstalledProfile(const platform::InstalledProfileInfo& info, std::vector<Entry>& list);

    // Tests: where the program's profiles are looked for (nothing: the executable's folder),
    // and forgetting the list that lookups use.
    static void setResourceFolderForTesting(std::optional<std::filesystem::path> folder);
    static void resetCacheForTesting();
};

}  // namespace vt
