// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Scan/FileFacts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <sys/stat.h>

namespace vt {

// Resolves the paths of many files of a few folders cheaply: each folder is resolved once,
// and a file that is not itself a symbolic link lies at its resolved folder plus its name.
// The one look at the file also gives its facts, so a scan asks the disk once per file.
class ImagePathResolver {
public:
    struct Resolved {
        std::string path;                 // as ScanPaths::resolvedPath gives it
        std::optional<FileFacts> facts;   // those of fileSizeAndModificationDate
    };

    ImagePathResolver() = default;
    ~ImagePathResolver();
    ImagePathResolver(const ImagePathResolver&) = delete;
    ImagePathResolver& operator=(const ImagePathResolver&) = delete;

    Resolved resolve(const std::filesystem::path& url);

private:
    const std::string& resolvedFolder(const std::filesystem::path& folder);
    // The file's status without following a link, looked up from an open handle on its
    // folder (kept for the folder of the previous file) rather than along the whole path.
    bool statusInFolder(const std::filesystem::path& path, struct stat& info);

    std::unordered_map<std::string, std::string> folders_;
    std::string openFolder_;
    int openFolderFD_ = -1;
};

}  // namespace vt
