// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/ChangeSignal.h"

#include "Platform/Foundation/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::cloud::embedded {

namespace fs = std::filesystem;

namespace {

// User record names come from the store; they still become file names only when they are
// plain names ("_" and hex digits, as the store makes them).
bool isSignalName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

fs::path ChangeSignal::fileFor(const fs::path& accountFolder, const std::string& userRecordName) {
    if (!isSignalName(userRecordName)) return {};
    return accountFolder / folderName / userRecordName;
}

ChangeSignal::ChangeSignal(fs::path accountFolder, std::string userRecordName)
    : folder_(accountFolder / folderName), file_(fileFor(accountFolder, userRecordName)) {
    ::mkdir(folder_.c_str(), 0700);
    if (file_.empty()) return;
    // The file must exist before anyone can watch it; create it without truncating.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

ChangeSignal::~ChangeSignal() {
    if (source_) source_->cancel();
}

void ChangeSignal::notify(const std::set<std::string>& userRecordNames) {
    const std::string stamp = UUID::random().string() + "\n";
    for (const auto& user : userRecordNames) {
        const fs::path file = fileFor(folder_.parent_path(), user);
        if (file.empty()) continue;
        // In place, not by rename: the watchers follow this inode.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        (void)!::write(fd, stamp.data(), stamp.size());
        ::close(fd);
    }
}

void ChangeSignal::watch(std::function<void()> handler) {
    if (source_ || file_.empty()) return;
    auto queue = platform::DispatchQueue::serial("com.vantrel.cloud.changes");
    auto source = platform::FileSystemSource::watch(file_, platform::FileSystemSource::write, queue);
    if (!source) return;
    source_ = *source;
    source_->setEventHandler([handler = std::move(handler)](platform::FileSystemSource::EventMask) { handler(); });
    source_->resume();
}

}  // namespace vt::cloud::embedded
