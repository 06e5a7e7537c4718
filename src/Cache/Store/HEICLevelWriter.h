// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Generation/CacheError.h"
#include "Cache/Keys/Resolution.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// Why a level write failed: a CacheError, or the system error of the final rename.
struct LevelWriteError {
    enum class Domain { cache, posix };
    Domain domain = Domain::cache;
    int code = 0;         // the CacheError's raw value, or errno
    std::string message;  // the text that is logged

    static LevelWriteError cache(CacheError error);
    std::optional<CacheError> cacheError() const;
    Error toError() const { return Error{code, message}; }
};

// The generic description of a CacheError (it has no texts of its own).
std::string cacheErrorDescription(CacheError error);

using LevelWriteStatus = Result<void, LevelWriteError>;

// Writes one thumbnail level as HEIC so that readers only ever see a complete file: the
// bytes go to a hidden temporary file beside the level, which then replaces it in one
// rename. Deep pictures (more than 8 bits) at 1024 and 2048 px become 10-bit sRGB files;
// everything else 8-bit, with orientation 1 recorded when `embedOrientation`. Quality 0.85.
// Holds no state and takes no lock; two writes of one level leave the later rename's file.
LevelWriteStatus writeLevel(const platform::Picture& picture, const std::filesystem::path& levelURL,
                            Resolution level, bool embedOrientation);

// A level encoded into its hidden temporary file, not yet visible under its name: lets a
// caller encode several levels at once and still publish them one after another.
struct PreparedLevel {
    std::filesystem::path temporaryURL;
    std::filesystem::path levelURL;
};
using PreparedLevelResult = Result<PreparedLevel, LevelWriteError>;

// `writeLevel` up to the rename: on failure nothing is left behind.
PreparedLevelResult prepareLevel(const platform::Picture& picture, const std::filesystem::path& levelURL,
                                 Resolution level, bool embedOrientation);
// Removes a prepared level's temporary file (errors ignored).
void discardPreparedLevel(const PreparedLevel& prepared);

// "." + the level's name + ".tmp-" + 8 upper-case hex digits of a new random UUID, beside it.
std::filesystem::path temporaryLevelURL(const std::filesystem::path& levelURL);

// The 10-bit path: false at once unless the level is 1024 or 2048 px and the picture is
// deeper than 8 bits; false with the refusal line on standard output when encoding or
// writing fails; true when the 10-bit file is at `temporaryURL`.
bool writeHEIF10(const platform::Picture& picture, const std::filesystem::path& temporaryURL, Resolution level);

// Renames the temporary file over the level file; on failure removes the temporary file and
// reports "rename di <name> fallito (errno <n>)".
LevelWriteStatus commitLevelFile(const std::filesystem::path& temporaryURL, const std::filesystem::path& levelURL);

}  // namespace vt
