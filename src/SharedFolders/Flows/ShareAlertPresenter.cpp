// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/ShareAlertPresenter.h"

#include "Platform/Dispatch/DispatchQueue.h"

#include <mutex>

namespace vt {
namespace {

// Keeps the one presenter that share alerts go through, guarded by a mutex. Until one is
// installed, a silent presenter shows nothing and answers 0, the first button's index. current()
// hands out a shared copy, so a modal alert runs without the lock held.
class SilentPresenter final : public ShareAlertPresenter {
public:
    std::size_t runModal(const ShareAlert&) override { return 0; }
    void beep() override {}
    void copyText(const std::string&) override {}
};

std::mutex presenterMutex;
std::shared_ptr<ShareAlertPresenter>& presenterSlot() {
    static std::shared_ptr<ShareAlertPresenter> slot = std::make_shared<SilentPresenter>();
    return slot;
}

}  // namespace

std::shared_ptr<ShareAlertPresenter> ShareAlertPresenter::current() {
    std::lock_guard lock(presenterMutex);
    return presenterSlot();
}

void ShareAlertPresenter::install(std::shared_ptr<ShareAlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    // Null brings the silent presenter back, so current() does not return null.
    presenterSlot() = presenter ? std::move(presenter) : std::make_shared<SilentPresenter>();
}

std::size_t runShareAlertOnMain(const ShareAlert& alert) {
    std::size_t answer = 0;
    auto run = [&] { answer = ShareAlertPresenter::current()->runModal(alert); };
    // sync waits for the block, which is why it may write answer by reference.
    platform::DispatchQueue::main()->sync(run);  // inline on the main thread
    return answer;
}

}  // namespace vt
