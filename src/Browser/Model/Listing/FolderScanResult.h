// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// Counts of one listing of a folder.
struct FolderScanTally {
    std::int64_t images = 0;    // image files listed
    std::int64_t folders = 0;   // subfolders listed
    std::int64_t sidecars = 0;  // "xmp" and "acr" files
    std::int64_t others = 0;    // every other file

    bool operator==(const FolderScanTally&) const = default;
    // "12 immagini, 3 cartelle, 5 sidecar, 2 altri file"
    std::string summaryText() const;
};

// Why a folder could not be listed. Such a folder is never shown as an empty one: its scan
// empties the item lists and sets the model's scan failure, publishes no listing (its scan ID
// and the follow-up work stay untouched), and nothing records it as the folder's contents.
struct FolderScanFailure {
    enum class Reason { permissionDenied, notFound, readError };
    std::filesystem::path folder;
    Reason reason = Reason::readError;
    std::string message;  // the system's description of the error

    static FolderScanFailure fromErrno(std::filesystem::path folder, int error);
    // The reason and the message, for the log: "permission denied (Permission denied)".
    std::string summaryText() const;
    bool operator==(const FolderScanFailure&) const = default;
};

// The items of one listing, or why there is none.
using FolderListing = Result<std::vector<BrowserItem>, FolderScanFailure>;

}  // namespace vt
