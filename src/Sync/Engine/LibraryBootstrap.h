// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "Cloud/Values/Record.h"
#include "Platform/Foundation/Value.h"
#include "Sync/Downstream/SyncDownstreamApplying.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}
class SyncStore;

// The first-sync hold. On the first sync of an installation the engines fetch folders and
// photos in whatever order the server has them; while the hold is armed, photo records wait
// in memory (up to a cap) while the folder records of both databases are read directly and
// handed on. Once the folders are in, after a time-out at the latest, or when the cap would
// be passed, the held records go on in arrival order and the hold stays open for good.
// Once per installation it also reads every folder record again and hands it on.
class LibraryBootstrap : public std::enable_shared_from_this<LibraryBootstrap> {
public:
    enum class Phase { open, holding };
    using Deliver = std::function<void(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope)>;

    static constexpr std::size_t holdCap = 5000;
    static constexpr std::chrono::seconds timeout{45};
    static constexpr const char* folderReplayDoneKey = "VTBootstrapFolderReplayDone";

    // The process-wide hold over the shared sync store, the standard defaults and the library
    // container (when the build is entitled to it).
    static const std::shared_ptr<LibraryBootstrap>& shared();
    // A hold of its own (tests): the container the folder passes read; none reads nothing.
    LibraryBootstrap(std::shared_ptr<SyncStore> store, platform::UserDefaults& defaults,
                     std::shared_ptr<cloud::Container> container);

    // Where released records and the folder passes' records go (the applier).
    void setDeliver(Deliver deliver);

    void arm();
    void replayFoldersOnce();
    void admit(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope,
               const std::shared_ptr<SyncDownstreamApplying>& applier);
    void release(const std::string& reason);

    // One pass over both databases, delivering every zone's folder records (blocking).
    void fetchFolders();
    std::vector<cloud::Record> queryFolderRecords(const cloud::Database& database, const cloud::ZoneID& zone);

    Phase phase() const;
    std::size_t heldCount() const;
    // Open, no release still handing its held records on and no folder pass still reading or
    // delivering: nothing fetched waits here.
    bool isSettled() const;
    std::int64_t folderCount() const { return folderCount_.load(); }

private:
    bool tryArm(bool firstSync);
    bool isFirstSync() const;
    // Runs fetchFolders in a task of its own, counted until it has delivered everything.
    void startFolderPass();
    void waitThenRelease();
    Deliver deliverer() const;

    std::shared_ptr<SyncStore> store_;
    platform::UserDefaults& defaults_;
    std::shared_ptr<cloud::Container> container_;

    mutable std::mutex lock_;
    Phase phase_ = Phase::open;
    struct Batch {
        std::vector<cloud::Record> records;
        cloud::DatabaseScope scope;
    };
    std::vector<Batch> held_;
    std::size_t heldCount_ = 0;
    // Releases that took held records and are still delivering them.
    int releasesDelivering_ = 0;
    // Folder passes started and not yet done (arming's and the replay's).
    int passesRunning_ = 0;
    std::optional<Date> armedAt_;
    Deliver deliver_;
    // Two folder passes may run at once (arming and replay); the count is only for the log.
    std::atomic<std::int64_t> folderCount_{0};
    // Keeps released batches ahead of records that pass straight through meanwhile.
    std::recursive_mutex deliveryOrder_;
};

}  // namespace vt
