// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Originals/PendingOriginalRequest.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vt {

// The requests of other devices that this computer has not answered on the server yet, kept
// on disk until it has: those that wait for the owner's approval, and those approved or
// denied whose answer (the original, or the denial) is still on its way. The sync tool
// fetches them as the program does, and either may end (or crash) before the owner decides
// or while an original of hundreds of megabytes goes up. Beside them, this computer's own
// requests whose original is ready on the server, until it is saved here: the fetch that
// brought the answer does not bring it again. The requests belong to the account they came
// from. One JSON file, read at start and written whole after every change.
class PendingOriginalRequestFile {
public:
    using Table = std::map<std::string, PendingOriginalRequest>;
    using Log = std::function<void(const std::string&)>;

    // What the owner answered to a request whose answer has not reached the server.
    enum class Answer { approved, denied };
    struct Answering {
        PendingOriginalRequest request;
        Answer answer = Answer::approved;
        bool operator==(const Answering&) const = default;
    };

    // This computer's own request, fulfilled, and the database (2 private, 3 shared) its
    // original is fetched from.
    struct Download {
        PendingOriginalRequest request;
        int scope = 2;
        bool operator==(const Download&) const = default;
    };

    struct Contents {
        // The account the requests came from (a digest, CloudSettings::accountKey); empty
        // in a file of an older build, which named none.
        std::string account;
        // Waiting for the owner's decision, by request record name.
        Table waiting;
        // Decided, the answer not on the server yet, by request record name.
        std::map<std::string, Answering> answering;
        // Answered, the original not saved here yet, by request record name.
        std::map<std::string, Download> downloads;
        bool operator==(const Contents&) const = default;
    };

    // Application Support/Plumbrook/PendingOriginalRequests.json.
    static std::filesystem::path standardLocation();

    PendingOriginalRequestFile(std::filesystem::path file, Log log);

    // The stored requests; empty when there is no file. A file that cannot be read as such is
    // logged and moved aside, never written over.
    Contents load();
    // Writes the requests atomically; false (and logged) when they could not be written.
    bool save(const Contents& contents);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    Log log_;
    std::mutex lock_;
    // The unreadable file could not be moved aside: it stays as it is.
    bool keepUnreadable_ = false;
};

}  // namespace vt
