// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Embedded/ChangeSignal.h"

#include "Platform/Foundation/UUID.h"

#include <fcntl.h>
#include <unistd.h>

namespace vt::cloud::embedded {

namespace fs = std::filesystem;

ChangeSignal::ChangeSignal(fs::path accountFolder) : file_(accountFolder / fileName) {
    // The file must exist before anyone can watch it; create it without truncating.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

ChangeSignal::~ChangeSignal() {
    if (source_) source_->cancel();
}

void ChangeSignal::notify() {
    // In place, not by rename: the watchers follow this inode.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string stamp = UUID::random().string() + "\n";
    (void)!::write(fd, stamp.data(), stamp.size());
    ::close(fd);
}

void ChangeSignal::watch(std::function<void()> handler) {
    if (source_) return;
    int fd = platform::FileSystemSource::openForEvents(file_);
    if (fd < 0) return;
    auto queue = platform::DispatchQueue::serial("com.vantrel.cloud.changes");
    auto source = platform::FileSystemSource::create(fd, platform::FileSystemSource::write, queue);
    if (!source) {
        ::close(fd);
        return;
    }
    source_ = *source;
    source_->setEventHandler([handler = std::move(handler)](platform::FileSystemSource::EventMask) { handler(); });
    source_->setCancelHandler([fd] { ::close(fd); });
    source_->resume();
}

}  // namespace vt::cloud::embedded
