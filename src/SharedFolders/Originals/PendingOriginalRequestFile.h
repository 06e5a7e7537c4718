// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Originals/PendingOriginalRequest.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vt {

// The requests that wait for the owner's approval, kept on disk until they are approved or
// denied: the sync tool fetches them as the program does, and either may end before the
// owner decides. One JSON file, read at start and written whole after every change.
class PendingOriginalRequestFile {
public:
    using Table = std::map<std::string, PendingOriginalRequest>;
    using Log = std::function<void(const std::string&)>;

    // Application Support/Plumbrook/PendingOriginalRequests.json.
    static std::filesystem::path standardLocation();

    PendingOriginalRequestFile(std::filesystem::path file, Log log);

    // The stored table by request record name; empty when there is no file. A file that
    // cannot be read as such a table is logged and moved aside, never written over.
    Table load();
    // Writes the table atomically; false (and logged) when it could not be written.
    bool save(const Table& table);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    Log log_;
    std::mutex lock_;
    // The unreadable file could not be moved aside: it stays as it is.
    bool keepUnreadable_ = false;
};

}  // namespace vt
