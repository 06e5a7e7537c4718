// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vt::platform {

// What the program keeps for itself (previews, caches, the sync database, logs, settings,
// copies of other people's photos, the cloud account) is for its user alone: folders 0700,
// files 0600. The user's own photo folders and sidecars beside photos are never touched.
namespace PrivateFiles {

using Logger = std::function<void(const std::string&)>;

// Creates the folder (and its missing parents, as usual) with mode 0700, whatever the umask.
// An existing one is left as it is: `narrow` says what it changes.
Status makeFolder(const std::filesystem::path& folder);

// What others could read or write is narrowed to the owner's own bits. A file that is not
// ours, or that refuses, is reported and left as it is. Links are never followed, but for
// the path itself with `followLink` (a folder the user chose may be a link).
void narrow(const std::filesystem::path& path, const Logger& log, bool followLink = false);
// The folder and what is in it, folders `depth` levels down.
void narrowFolder(const std::filesystem::path& folder, const Logger& log, int depth);

// The program's own folders (Application Support, Caches and config, "Plumbrook" in each)
// made or narrowed, with what lies directly in them: an install from before keeps nothing
// readable by other users. Run first at start, before anything writes there.
void makeProgramFoldersPrivate(const Logger& log);

}  // namespace PrivateFiles

}  // namespace vt::platform
