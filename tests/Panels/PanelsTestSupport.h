// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Selection/SelectionImageSource.h"
#include "Browser/Selection/SelectionManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vt::test {

// The images a selection may pick from.
class ListedImages final : public SelectionImageSource {
public:
    const std::vector<ImageFile>& allImages() const override { return images; }
    platform::Subscription subscribeToImages(std::function<void()> changed) override {
        return assigned.subscribe([changed = std::move(changed)](const int&) { changed(); });
    }
    void list(const std::filesystem::path& url) { images.emplace_back(url, Date{}); }
    // Tells the subscribers that the list was assigned anew, as the folder model does.
    void publish() { assigned.set(assigned.get() + 1); }
    std::vector<ImageFile> images;
    platform::Published<int> assigned{0};
};

// A selection of its own over a listed set of images.
struct SelectionFixture {
    TempDir dir;
    std::unique_ptr<platform::UserDefaults> defaults =
        std::make_unique<platform::UserDefaults>("panels.test", dir.path());
    std::shared_ptr<SelectionManager> selection = SelectionManager::make(*defaults);
    std::shared_ptr<ListedImages> images = std::make_shared<ListedImages>();

    SelectionFixture() { selection->setImageSource(images); }
};

// Holds the reads of chosen files until released, so a test decides which read ends first.
class Gate {
public:
    void hold(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        held_.insert(file);
    }
    void release(const std::filesystem::path& file) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(file);
        }
        changed_.notify_all();
    }
    void passThrough(const std::filesystem::path& file) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_.count(file) == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::filesystem::path> held_;
};

}  // namespace vt::test
