// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Sort/GridSortStore.h"
#include "Browser/Sort/GridSortWarmer.h"
#include "BrowserTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

// A folder model of its own whose neighbour services record what they were asked to do.
class FolderModelTest : public ::testing::Test {
protected:
    using URL = std::filesystem::path;

    TempDir dir;
    platform::UserDefaults defaults{"folders.test", dir.path() / "defaults"};
    ImageFactsScope facts;
    std::shared_ptr<SelectionManager> selection = SelectionManager::make(defaults);
    GridSortStore sortStore{defaults};
    std::shared_ptr<GridSortWarmer> warmer = GridSortWarmer::make();
    std::shared_ptr<FolderManager> model = FolderManager::make(*selection, sortStore, *warmer);

    // Main-thread service calls, in order: "<service> <folder name or count>".
    std::vector<std::string> calls;
    // Calls made on other queues.
    std::mutex offMainMutex;
    std::vector<URL> sidecarWatches;
    // The folders whose sidecar watching was released: (left, shown).
    std::vector<std::pair<URL, URL>> releasedWatches;
    std::vector<URL> staleChecks;
    std::vector<URL> sidecarReads;

    FolderModelTest() {
        // The log's flush timer starts on the clock current at its first use: keep it off the
        // manual clocks that tests install.
        BufferedLogger::shared();
        recordServices();
    }

    ~FolderModelTest() override {
        model.reset();
        platform::MainQueue::drain();
    }

    void recordServices() {
        auto& s = model->services();
        s.hasSidecar = [](const URL& url) { return url.stem() == "a"; };
        // Read on the main thread for a single image, on the fill queue for a listing.
        s.sidecarMetadata = [this](const URL& url) {
            if (platform::MainQueue::isMainThread()) {
                calls.push_back("sidecarMetadata " + url.filename().string());
            } else {
                std::lock_guard guard(offMainMutex);
                sidecarReads.push_back(url);
            }
            return std::optional<XMPMetadata>();
        };
        s.recordListing = [this](const URL& folder, const std::vector<BrowserItem>& items) {
            calls.push_back("recordListing " + folder.filename().string() + " " + std::to_string(items.size()));
        };
        s.noteFolderOpened = [this](const URL& folder) { calls.push_back("noteFolderOpened " + folder.filename().string()); };
        s.enrollBrowsedFolder = [this](const URL& folder, const std::vector<ImageFile>& images) {
            calls.push_back("enrollBrowsedFolder " + folder.filename().string() + " " + std::to_string(images.size()));
        };
        s.setPriorityDirectory = [this](const std::optional<URL>& folder) {
            calls.push_back("setPriorityDirectory " + (folder ? folder->filename().string() : "nil"));
        };
        s.cancelQueuedPrefetch = [this] { calls.push_back("cancelQueuedPrefetch"); };
        s.generateGridLevelNow = [this](const std::vector<URL>& images) {
            calls.push_back("generateGridLevelNow " + std::to_string(images.size()));
        };
        s.scheduleFolder = [this](const URL& folder, const std::vector<std::shared_ptr<const URL>>& images) {
            calls.push_back("scheduleFolder " + folder.filename().string() + " " + std::to_string(images.size()));
        };
        s.startSidecarMonitoring = [this](const URL& image, const std::function<bool()>&) {
            std::lock_guard guard(offMainMutex);
            sidecarWatches.push_back(image);
        };
        s.releaseSidecarMonitoring = [this](const URL& left, const URL& shown) {
            releasedWatches.emplace_back(left, shown);
        };
        s.refreshIfStale = [this](const URL& image) {
            std::lock_guard guard(offMainMutex);
            staleChecks.push_back(image);
        };
        s.warmTextures = [this](const URL& folder, const std::vector<ImageFile>& images) {
            calls.push_back("warmTextures " + folder.filename().string() + " " + std::to_string(images.size()));
        };
        s.scheduleFolderPreviewCrawl = [this](const URL& folder, int depth, int maxFolders) {
            calls.push_back("scheduleFolderPreviewCrawl " + folder.filename().string() + " " + std::to_string(depth) +
                            " " + std::to_string(maxFolders));
        };
        s.refreshFavoritePreview = [this](const URL& folder, bool force) {
            calls.push_back("refreshFavoritePreview " + folder.filename().string() + (force ? " force" : ""));
        };
    }

    // Calls whose text starts with `service`.
    std::vector<std::string> callsTo(const std::string& service) const {
        std::vector<std::string> out;
        for (const auto& call : calls)
            if (call.rfind(service + " ", 0) == 0 || call == service) out.push_back(call);
        return out;
    }

    // Holds the scan queue until release(): scans requested meanwhile wait behind it.
    class ScanGate {
    public:
        explicit ScanGate(FolderManager& model) {
            model.scanQueue()->async([opened = opened_.get_future().share()] { opened.wait(); });
        }
        ~ScanGate() { release(); }
        void release() {
            if (released_) return;
            released_ = true;
            opened_.set_value();
        }

    private:
        std::promise<void> opened_;
        bool released_ = false;
    };

    // A folder below the test's folder, created with the given files (a name ending in "/"
    // is a folder).
    URL makeFolder(const std::string& name, const std::vector<std::string>& entries = {}) {
        const URL folder = dir / name;
        std::filesystem::create_directories(folder);
        for (const auto& entry : entries) {
            if (!entry.empty() && entry.back() == '/')
                std::filesystem::create_directories(folder / entry);
            else
                writeFile(folder / entry, "x");
        }
        return folder;
    }

    // Opens the folder and runs its scan to the end.
    void open(const URL& folder) {
        model->navigateTo(folder);
        platform::MainQueue::drain();
    }
};

}  // namespace vt::test
