// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Tool/SyncTool.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/ServerEnrolment.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Types/UniformType.h"
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Utils/Logging/BufferedLogger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <csignal>
#include <mutex>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>
#include <variant>

namespace fs = std::filesystem;

namespace vt {

namespace {

// Runs the main queue on the tool's own thread: wakeUp only rouses the loop.
class LoopExecutor final : public platform::MainQueueExecutor {
public:
    void wakeUp() override {
        std::lock_guard guard(mutex_);
        woken_ = true;
        changed_.notify_one();
    }
    void waitFor(std::chrono::milliseconds bound) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, bound, [&] { return woken_; });
        woken_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
};

volatile std::sig_atomic_t interrupted = 0;

std::vector<std::string> rememberedFolders() {
    return platform::UserDefaults::standard().stringArray(SyncTool::foldersKey).value_or(std::vector<std::string>{});
}

const char* statusName(LibrarySyncStatus::Kind kind) {
    switch (kind) {
    case LibrarySyncStatus::Kind::scanning: return "scanning";
    case LibrarySyncStatus::Kind::uploading: return "uploading";
    case LibrarySyncStatus::Kind::error: return "error";
    case LibrarySyncStatus::Kind::disabled: return "disabled";
    case LibrarySyncStatus::Kind::idle: return "idle";
    case LibrarySyncStatus::Kind::paused: return "paused";
    }
    return "?";
}

constexpr std::size_t photosNamedAtTimeout = 5;

}  // namespace

std::string SyncTool::photosStillToSend(const LibrarySyncCore::PhotosToSend& photos) {
    std::string text = std::to_string(photos.count) + (photos.count == 1 ? " photo" : " photos") + " still to send: ";
    for (std::size_t i = 0; i < photos.named.size(); ++i)
        text += (i ? ", " : "") + photos.named[i].name + " (" + photos.named[i].why + ")";
    const auto unnamed = photos.count - static_cast<std::int64_t>(photos.named.size());
    if (unnamed > 0) text += " and " + std::to_string(unnamed) + " more";
    return text;
}

namespace {

// The fetch position is saved once a batch is handed on: the applier and the services it
// hands shared-folder, originals and gallery records to finish them before the run may end,
// or the program never receives them.
void finishHandedOnWork(LibrarySyncManager& manager) {
    manager.core()->applier()->waitForHandedOnWork();
    manager.core()->work()->sync([] {});
}

}  // namespace

std::vector<fs::path> SyncTool::listImages(const fs::path& folder) {
    std::vector<fs::path> images;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.' || !it->is_regular_file(ec)) continue;
        const auto type = platform::UniformType::fromFilenameExtension(platform::lowercaseExtension(path));
        if (type && type->conforms("public.image")) images.push_back(path);
    }
    std::sort(images.begin(), images.end());
    return images;
}

bool SyncTool::storeIsBusy() {
    const auto opened = SyncStore::shared().allFolders();
    if (opened || !SyncStore::isHeldElsewhere(opened.error())) return false;
    err_ << "vantrel-synctool: the sync store " << SyncStore::shared().directory().string()
         << " is in use by another process (Vantrel or another vantrel-synctool); quit it and run again\n";
    return true;
}

int SyncTool::main(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return usage();
    // Settings, store and account are the running program's: change none of them beside it.
    if (storeIsBusy()) return storeBusyExitCode;
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "status") return status();
    if (command == "enable") return setEnabled(true);
    if (command == "disable") return setEnabled(false);
    if (command == "pause") return setPaused(true);
    if (command == "resume") return setPaused(false);
    if (command == "enrol" && isServerEnrolment(rest)) return enrolDevice(rest);
    if (command == "enrol" && !rest.empty()) return enrol(rest);
    if (command == "dump-store") return dumpStore();
    if (command == "run") {
        bool untilIdle = false;
        double timeout = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == "--until-idle") untilIdle = true;
            else if (rest[i] == "--timeout" && i + 1 < rest.size()) {
                const std::string& text = rest[++i];
                const auto parsed = std::from_chars(text.data(), text.data() + text.size(), timeout);
                if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || timeout <= 0) return usage();
            } else return usage();
        }
        return run(untilIdle, timeout);
    }
    return usage();
}

int SyncTool::usage() {
    err_ << "usage: vantrel-synctool status | enable | disable | pause | resume | enrol FOLDER... |\n"
            "       enrol ADDRESS CODE [--ca FILE] | run [--until-idle] [--timeout S] | dump-store\n";
    return 64;
}

int SyncTool::status() {
    const LibrarySyncSettings settings = LibrarySyncSettings::standard();
    out_ << "enabled: " << (settings.isEnabled() ? "yes" : "no") << "\n";
    out_ << "paused: " << (settings.isPaused() ? "yes" : "no") << "\n";
    for (const std::string& path : settings.excludedFolderPaths()) out_ << "excluded: " << path << "\n";
    for (const std::string& path : rememberedFolders()) out_ << "folder: " << path << "\n";
    auto pending = SyncStore::shared().pendingAssets(1000000);
    if (!pending) {
        out_ << "store: " << pending.error().message << "\n";
        return 1;
    }
    out_ << "pending: " << pending->size() << "\n";
    return 0;
}

int SyncTool::setEnabled(bool on) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(LibrarySyncSettings::enabledKey, Value(on));
    defaults.synchronize();
    return 0;
}

int SyncTool::setPaused(bool paused) {
    LibrarySyncSettings::standard().setPaused(paused);
    platform::UserDefaults::standard().synchronize();
    return 0;
}

int SyncTool::enrol(const std::vector<std::string>& folders) {
    std::vector<std::string> all = rememberedFolders();
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            err_ << folder << ": not a folder\n";
            return 1;
        }
        all.push_back(platform::standardizedPath(folder).string());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    ValueArray values(all.begin(), all.end());
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(foldersKey, Value(std::move(values)));
    defaults.synchronize();
    return 0;
}

bool SyncTool::isServerEnrolment(const std::vector<std::string>& arguments) {
    if (std::find(arguments.begin(), arguments.end(), "--ca") != arguments.end()) return true;
    if (arguments.size() != 2) return false;
    const std::string& first = arguments[0];
    // A folder that exists is a folder, whatever its name looks like.
    std::error_code ec;
    if (fs::exists(first, ec)) return false;
    if (first.rfind("unix:/", 0) == 0) return true;
    const auto colon = first.rfind(':');
    return colon != std::string::npos && colon > 0 && colon + 1 < first.size() && first.find('/') == std::string::npos &&
           std::all_of(first.begin() + long(colon) + 1, first.end(), [](unsigned char c) { return std::isdigit(c); });
}

int SyncTool::enrolDevice(const std::vector<std::string>& arguments) {
    std::vector<std::string> positional;
    fs::path authority;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--ca") {
            if (i + 1 >= arguments.size()) return usage();
            authority = fs::absolute(arguments[++i]);
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 2) return usage();
    const std::string& address = positional[0];
    const auto outcome = cloud::enrolWithServer(address, positional[1], authority);
    if (const auto* problem = std::get_if<std::string>(&outcome)) {
        err_ << "vantrel-synctool: " << *problem << "\n";
        return 1;
    }
    const auto& enrolled = std::get<cloud::remote::DeviceEnrolment::Enrolled>(outcome);
    out_ << "enrolled as " << enrolled.userName << " (device " << enrolled.deviceID << ") with " << address
         << "; library sync is on\n";
    // Connecting to a server is asking for sync with it.
    return setEnabled(true);
}

int SyncTool::dumpStore() {
    auto folders = SyncStore::shared().allFolders();
    if (!folders) {
        err_ << folders.error().message << "\n";
        return 1;
    }
    for (const auto& folder : *folders)
        out_ << "folder " << folder.folderID.string() << " " << folder.zoneName << " " << folder.macPath << "\n";
    for (const auto& folder : *folders) {
        auto assets = SyncStore::shared().assetsInFolder(folder.folderID);
        if (!assets) {
            err_ << assets.error().message << "\n";
            return 1;
        }
        for (const auto& row : *assets)
            out_ << "asset " << row.assetID.string() << " pending=" << row.pendingMask
                 << " tag=" << row.recordChangeTag.value_or("-") << " " << row.rootPath << "/" << row.relativePath
                 << "\n";
    }
    return 0;
}

int SyncTool::run(bool untilIdle, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    auto executor = std::make_shared<LoopExecutor>();
    platform::MainQueue::installExecutor(executor);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });

    LibrarySyncManager& manager = LibrarySyncManager::shared();
    // No window here: a folder's preview matters only as the mosaic sync sends.
    FavoriteThumbnailStore::shared().setPreviewsShown(false);
    // Each remembered folder's photos, listed once for the whole run.
    std::vector<std::pair<std::string, std::vector<fs::path>>> folders;
    for (const std::string& path : rememberedFolders()) folders.emplace_back(path, listImages(path));
    // The folders are read into the store before the engines' first fetch, so a record that
    // arrives in it finds its photo here; nothing is sent until the manager has started.
    bool foldersRead = false;
    const auto readFoldersIntoStore = [&manager, &folders, &foldersRead] {
        if (!manager.enabled()) return;
        auto& core = *manager.core();
        core.setMaintenanceSuspended(true);
        for (const auto& [path, images] : folders) {
            if (manager.isExcluded(path)) continue;
            core.scanFolder(path, images);
            core.context().scanner->queue()->sync([] {});
            core.work()->sync([] {});
        }
        foldersRead = true;
    };
    launch_(readFoldersIntoStore);
    if (manager.core()->isMaintenanceSuspended()) {
        // After the start, whose staging reset must not meet a staging run.
        manager.core()->setMaintenanceSuspended(false);
        manager.core()->work()->async([core = manager.core()] { core->pumpOutbox(); });
    }
    for (const auto& [path, images] : folders) {
        // A run that keeps going hears of edits as they happen; a run that ends when idle
        // finds them by the next run's scan, so a watch per photo would only cost its start.
        if (!untilIdle) {
            for (const fs::path& image : images) {
                FileMonitor::shared().watch(image);
                if (auto sidecar = manager.core()->syncSidecarURL(image)) FileMonitor::shared().watch(*sidecar);
            }
        }
        if (foldersRead) {
            // Scanned already, with the engines started once for all: only the preview, which
            // goes up as the folder's mosaic when it changed.
            if (!manager.isExcluded(path)) FavoriteThumbnailStore::shared().refresh(path, false);
            continue;
        }
        manager.enrollBrowsedFolder(path, images);
        // A new enrolment cancels the scan before it, as the browser opens one folder at a
        // time: let each folder's scan land first.
        manager.core()->context().scanner->queue()->sync([] {});
        manager.core()->work()->sync([] {});
    }

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    // Once nothing waits, one more fetch of both databases asks the server for what others
    // sent meanwhile; when both have ended and still nothing waits, the run is idle. A sync
    // completing meanwhile proves nothing: it may be one database's fetch, or one that began
    // before the others' changes were on the server.
    struct Check {
        std::optional<Date> syncDateWhenAsked;
        std::optional<FetchOutcome> outcome;
    };
    std::shared_ptr<Check> check;
    // After a fetch that did not answer, the next check waits for the engines to complete a
    // sync by themselves rather than asking the server again at once.
    std::optional<std::optional<Date>> syncDateAtFailure;
    int code = 0;
    // What the run still waits for, named when it times out.
    std::vector<std::string> waitingFor;
    while (!interrupted) {
        platform::MainQueue::runPending();
        if (timeoutSeconds > 0 && Clock::now() > deadline) {
            err_ << "timed out (" << statusName(manager.status->kind) << ")";
            for (std::size_t i = 0; i < waitingFor.size(); ++i) err_ << (i ? ", " : " waiting for ") << waitingFor[i];
            err_ << "\n";
            // Which photos, and why each has not gone: what the user can act on.
            const auto photos = manager.core()->photosToSend(photosNamedAtTimeout);
            if (photos.count > 0) err_ << photosStillToSend(photos) << "\n";
            code = 2;
            break;
        }
        if (untilIdle) {
            // Asked before the core's queue is waited for: a preview written meanwhile has
            // then put its mosaic's wait on that queue.
            const bool previewsSettled = FavoriteThumbnailStore::shared().isSettled();
            finishHandedOnWork(manager);
            const auto snapshot = manager.core()->snapshot();
            const auto status = manager.status->kind;
            const auto lastSyncDate = manager.lastSyncDate.get();
            waitingFor.clear();
            const auto need = [&waitingFor](bool met, const char* what) {
                if (!met) waitingFor.emplace_back(what);
            };
            // Photo records held back during a first sync, or still being handed on after
            // the hold, are still to come; a folder's preview recomposed at launch may still
            // have to go up as its mosaic.
            need(manager.bootstrap().isSettled(), "the photos held during the first sync");
            need(previewsSettled, "folder previews");
            need(snapshot.mosaicsWaiting.empty(), "folder mosaics");
            need(status != LibrarySyncStatus::Kind::scanning, "the folder scan");
            need(status != LibrarySyncStatus::Kind::uploading, "uploads");
            need(manager.controller().pendingChangeCount() == 0, "changes to send");
            need(manager.core()->staging().assetCount() == 0 && snapshot.outbox.empty() && snapshot.rendering.empty(),
                 "photos to send");
            need(snapshot.folderOutbox.empty() && snapshot.historyOutbox.empty(), "folders and histories to send");
            need(manager.core()->durablePending() == 0, "photos the store marks as pending");
            need(lastSyncDate.has_value(), "a first completed sync");
            need(!syncDateAtFailure || *syncDateAtFailure != lastSyncDate, "the engines' next sync");
            need(!manager.controller().isRecheckingMissedRecords(), "records fetched again for photos that arrived");
            const bool quiet = waitingFor.empty();
            if (!quiet) {
                check.reset();
            } else if (!check) {
                check = std::make_shared<Check>();
                check->syncDateWhenAsked = lastSyncDate;
                manager.checkNow([check](FetchOutcome outcome) { check->outcome = outcome; });
            } else if (check->outcome == FetchOutcome::fetched) {
                out_ << "idle\n";
                break;
            } else if (check->outcome) {
                // Engines started by the question fetch at once, and may have completed that
                // sync before its answer came: it counts. After a failure, only a later one.
                syncDateAtFailure = *check->outcome == FetchOutcome::started ? check->syncDateWhenAsked
                                                                             : manager.lastSyncDate.get();
                check.reset();
            }
            if (check && !check->outcome) waitingFor.emplace_back("the answer to its fetch");
        }
        executor->waitFor(std::chrono::milliseconds(100));
    }
    // What the last batches decided reaches the store and the disk before the process ends: a
    // skipped record's note, its photo's pending bits, a shared folder's sidecar, a gallery.
    finishHandedOnWork(manager);
    platform::MainQueue::runPending();
    finishHandedOnWork(manager);
    SyncStore::shared().queue()->sync([] {});
    const FetchTally& fetched = manager.controller().fetchTally();
    out_ << "fetched " << fetched.records() << " records, " << fetched.bytes() << " bytes\n";
    BufferedLogger::shared().flushNow();
    platform::UserDefaults::standard().synchronize();
    out_.flush();
    return code;
}

}  // namespace vt
