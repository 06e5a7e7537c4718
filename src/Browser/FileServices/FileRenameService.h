// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/FileServices/FileRenameError.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// Renames one image inside its folder and carries along what is keyed on its name: the
// companion sidecars (".xmp"/".acr", plain or with a parenthesised decoration), the alias
// copies beside it, its cached levels, its edit history and its directory watches. The typed
// name is a base name; the image's extension is kept. No file is ever replaced: a name taken
// by another file refuses the rename, and a refusal after the image moved moves everything
// back. Runs on the caller's thread (the main thread in the browser); no state.
class FileRenameService {
public:
    using URL = std::filesystem::path;

    struct CompanionSidecar {
        URL url;
        // Empty for the plain sidecar, else the "(…)" text between base name and extension.
        std::string decoration;
        // Named after the image's full name ("A.jpg.xmp"), not its stem ("A.xmp"): the new
        // name keeps that form.
        bool underFullName = false;
        bool operator==(const CompanionSidecar&) const = default;
    };
    using MovedList = std::vector<std::pair<URL, URL>>;

    // The image's new URL.
    static Result<URL, FileRenameError> rename(const URL& image, const std::string& typedName);
    // The destination for the typed name; touches no file.
    static Result<URL, FileRenameError> validate(const URL& image, const std::string& typedName);

    // The image's own sidecars (the one it reads and the second one it keeps in step) and
    // their "(…)" copies, in folder-listing order.
    static std::vector<CompanionSidecar> companionSidecars(const URL& image);
    // Entries of the image's folder that are alias copies of it: marked with its name, or
    // links that resolve to it.
    static std::vector<URL> findAliases(const URL& image);
    static void relinkAliases(const std::vector<URL>& aliases, const std::string& newFileName);
    // Moves every pair back, last first; the names of the files that could not be moved back.
    static std::vector<std::string> rollback(const MovedList& moved);

    // Both resolve to one file (device and inode).
    static bool isSameFile(const URL& a, const URL& b);
    // "ImageFileRenamed" on the main queue (at once when called there).
    static void postRenamed(const URL& oldURL, const URL& newURL);

    // Moves without ever replacing an entry at `to`; `sameFile` when `to` names `from` under
    // another spelling (a letter-case change on a volume that ignores case).
    static Status moveItem(const URL& from, const URL& to, bool sameFile = false);
};

}  // namespace vt
