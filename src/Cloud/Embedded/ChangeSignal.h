// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/FileSystem/FileSystemSource.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vt::cloud::embedded {

// Tells the other processes of an account folder that the store changed for a user: every
// user has a file of their own under signals/, a commit rewrites the files of the users the
// change concerns, and each process watches only its own user's file. A user who may not read
// a zone therefore never learns when it changes.
class ChangeSignal {
public:
    static constexpr const char* folderName = "signals";

    ChangeSignal(std::filesystem::path accountFolder, std::string userRecordName);
    ~ChangeSignal();

    // The file that wakes `userRecordName`'s processes; empty for a name that is no file name.
    static std::filesystem::path fileFor(const std::filesystem::path& accountFolder, const std::string& userRecordName);

    void notify(const std::set<std::string>& userRecordNames);
    // Starts watching this user's file; the handler runs on a queue of the signal's own.
    void watch(std::function<void()> handler);

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::shared_ptr<platform::FileSystemSource> source_;
};

}  // namespace vt::cloud::embedded
