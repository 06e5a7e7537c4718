// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// Writes the bytes under a temporary name beside the target, syncs them, then renames the
// temporary over the target, so that a reader sees either the old or the new file. The
// parent folder must exist. Nothing is left behind on failure.
Status atomicWrite(const std::filesystem::path& target, std::string_view bytes);
// Same, with a caller-chosen temporary file name (some stored formats fix it).
Status atomicWrite(const std::filesystem::path& target, std::string_view bytes,
                   const std::string& temporaryName);

// Renames `from` to `to` only when nothing stands at `to` (EEXIST otherwise), atomically
// where the file system allows it.
Status renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a regular file to `destination` without ever replacing anything there: the bytes go
// to a new hidden file beside it (created exclusively), are synced, and only the finished
// file is renamed into place, so a reader never sees a partial copy. Fails with EEXIST when
// the destination was taken meanwhile; nothing is left behind on failure.
Status copyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination);

Result<std::string> readFile(const std::filesystem::path& path);

// Lexically normalised absolute path: "." and ".." folded, duplicate and trailing
// separators removed; symbolic links are not resolved.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// Whether `path` is `root` or lies below it, component by component, both standardized
// ("/photos/a" lies below "/photos", "/photos-old/a" does not).
bool liesAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// True when anything stands at the path, a dangling symbolic link included.
bool entryExists(const std::filesystem::path& path);

// The last component, trailing separators ignored; "/" for the root.
std::string lastPathComponent(const std::filesystem::path& path);

// The extension without its dot, ASCII letters lower-cased ("CR2" → "cr2"); empty when none.
std::string lowercaseExtension(const std::filesystem::path& path);

// Modification time of a file, or nothing when it cannot be read.
std::optional<Date> modificationDate(const std::filesystem::path& path);

// Extended attributes in the "user." namespace; `name` is given without the prefix.
Result<std::string> getExtendedAttribute(const std::filesystem::path& path, const std::string& name);
Status setExtendedAttribute(const std::filesystem::path& path, const std::string& name, std::string_view value);
Status removeExtendedAttribute(const std::filesystem::path& path, const std::string& name);

}  // namespace vt::platform
