// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the edit history: the file operations its folders are made of.

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::RawEditHistory::detail {

using URL = std::filesystem::path;

// Names starting with "." are ignored everywhere.
bool isHidden(const URL& entry);
// The non-hidden entries of a folder, by name; a listing error gives none.
std::vector<URL> listEntries(const URL& folder);
// The entries whose extension is "json" in any case (not folders), by name.
std::vector<URL> listVersionFiles(const URL& folder);
// The version file's name with the extension "png".
URL thumbnailURLFor(const URL& versionFile);
// The last path component as text.
std::string fileName(const URL& url);

// Milliseconds since 1970 of a moment, 0 before 1970.
std::uint64_t fileMilliseconds(Date date);
// "%016llx" + ".json".
std::string versionFileName(std::uint64_t milliseconds);
// The milliseconds a "%016llx.json" name carries; nothing for any other name.
std::optional<std::uint64_t> millisecondsFromName(const URL& versionFile);

// Versions of one moment are named at consecutive milliseconds in the order they were saved:
// the index after the highest name of the moment's 64 that is taken (64: all of them are).
// A name freed by pruning is not reused, so a new version never sorts before older ones of
// the same moment.
std::uint64_t firstFreeNameIndex(const URL& folder, std::uint64_t milliseconds);
constexpr std::uint64_t namesPerMoment = 64;

// Writes the bytes to a temporary file in the folder and publishes it under the first free
// version name from `milliseconds` on (then under a UUID name). Taking the name and making
// the file appear are one step, so two writers never end up with the same name.
Result<URL> writeNewVersionFile(const URL& folder, std::uint64_t milliseconds, std::string_view bytes);
// Moves a version file into the folder under the first free version name from
// `milliseconds` on (then a UUID name).
Result<URL> moveToFreeVersionName(const URL& file, const URL& folder, std::uint64_t milliseconds);

enum class MoveOutcome { moved, destinationExists, failed };
// Renames without ever replacing what is at the destination.
MoveOutcome moveWithoutReplacing(const URL& from, const URL& to);

// The PNG encoding of a picture; nothing when it cannot be encoded.
std::optional<std::string> pngData(const platform::Picture& picture);

}  // namespace vt::RawEditHistory::detail
