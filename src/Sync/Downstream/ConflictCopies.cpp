// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/ConflictCopies.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/UUID.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Keeps the losing text of a sidecar conflict as a separate file in the photo's folder. The prefix
// built here serves both to find earlier copies of the same photo and to name the new one. Saving
// first looks for a copy with the same digest, then writes the text to a temporary file, and last
// renames that file to a stamped name that is still free.
std::string ConflictCopies::prefix(const fs::path& image) { return image.stem().string() + ".xmp.conflict-"; }

std::string ConflictCopies::stamp(Date date) {
    std::string text = platform::formatISO8601(date);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

std::optional<fs::path> ConflictCopies::save(std::string_view document, const fs::path& image) {
    const fs::path folder = image.parent_path();
    const std::string namePrefix = prefix(image);
    // Copies are compared by the digest of the parsed document, the same measure that is taken
    // from each existing copy below.
    const std::string digest = VTXMPDocument(std::string(document)).digest();

    // A listing error counts as an empty folder.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden names are skipped, which leaves out temporary files of this function.
        if (name.starts_with(".") || !name.starts_with(namePrefix)) continue;
        auto existing = VTXMPDocument::load(it->path());
        if (existing && existing->digest() == digest) return std::nullopt;
    }

    auto failed = [&](const std::string& description) -> std::optional<fs::path> {
        VT_BLOG("☁️ Sync ↓: conflict copy not saved for " + image.filename().string() + " — " + description);
        return std::nullopt;
    };

    // The text is written and synced under a hidden name, then claimed under the first free
    // name: two copies made within one second both survive.
    const fs::path temporary = folder / ("." + namePrefix + "tmp-" + UUID::random().lowercaseString());
    if (Status written = platform::atomicWrite(temporary, document); !written) return failed(written.error().message);
    const std::string base = namePrefix + stamp(platform::Clock::current().now());
    // The first try uses the bare stamp, the second appends "-2", and the last possible one
    // "-1000".
    for (int n = 1; n <= 1000; ++n) {
        const fs::path candidate = folder / (n == 1 ? base : base + "-" + std::to_string(n));
        Status claimed = platform::renameNoReplace(temporary, candidate);
        if (claimed) return candidate;
        // Only a taken name is worth another try. Any other error ends the search, and the
        // temporary file is removed so that it does not stay behind.
        if (claimed.error().code != EEXIST) {
            fs::remove(temporary, ec);
            return failed(claimed.error().message);
        }
    }
    fs::remove(temporary, ec);
    return failed(std::generic_category().message(EEXIST));
}

}  // namespace vt
