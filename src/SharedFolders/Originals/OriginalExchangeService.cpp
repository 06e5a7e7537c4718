// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalExchangeService.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/Originals/OriginalFilePlacement.h"
#include "SharedFolders/Originals/OriginalRecordStore.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace fs = std::filesystem;

OriginalExchangeService& OriginalExchangeService::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<OriginalExchangeService>> service([] {
        OriginalExchangeContext context;
        context.pendingRequestsFile = PendingOriginalRequestFile::standardLocation();
        return make(std::move(context));
    }());
    return **service;
}

std::shared_ptr<OriginalExchangeService> OriginalExchangeService::make(OriginalExchangeContext context) {
    return std::make_shared<OriginalExchangeService>(std::move(context));
}

OriginalExchangeService::OriginalExchangeService(OriginalExchangeContext context) : context_(std::move(context)) {
    work_ = context_.work ? context_.work : platform::DispatchQueue::serial(queueLabel, platform::QoS::utility);
    main_ = context_.main ? context_.main : platform::DispatchQueue::main();
    inbox_ = context_.inbox ? context_.inbox : OriginalRequestInbox::shared();
    if (!context_.pendingRequestsFile.empty()) {
        awaitingFile_ = std::make_unique<PendingOriginalRequestFile>(
            context_.pendingRequestsFile, [this](const std::string& line) { log(line); });
        // What an earlier run (this program's or the sync tool's) left waiting.
        awaitingApproval_ = awaitingFile_->load();
        if (!awaitingApproval_.empty()) republishInbox();
    }
}

OriginalExchangeService::~OriginalExchangeService() {
    std::lock_guard guard(tempLock_);
    if (privateTemporary_) {
        std::error_code ignored;
        fs::remove_all(*privateTemporary_, ignored);
    }
}

void OriginalExchangeService::log(const std::string& line) const {
    if (context_.log) context_.log(line);
    else VT_BLOG(line);
}

Date OriginalExchangeService::now() const {
    return context_.clock ? context_.clock->now() : platform::Clock::current().now();
}

std::shared_ptr<cloud::Container> OriginalExchangeService::container() const {
    return context_.container ? context_.container() : entitledCloudContainer();
}

SyncStore& OriginalExchangeService::store() const { return context_.store ? *context_.store : SyncStore::shared(); }

SharedFolderParticipantService& OriginalExchangeService::participants() const {
    return context_.participants ? *context_.participants : SharedFolderParticipantService::shared();
}

std::optional<UUID> OriginalExchangeService::deviceUUID() const {
    auto uuid = store().deviceUUID();
    if (!uuid) return std::nullopt;
    return *uuid;
}

void OriginalExchangeService::spawn(platform::QoS qos, std::function<void(OriginalExchangeService&)> body) {
    {
        std::lock_guard guard(tasksLock_);
        ++runningTasks_;
    }
    platform::DispatchQueue::global(qos)->async([weak = weak_from_this(), body = std::move(body)] {
        auto self = weak.lock();
        if (!self) return;
        body(*self);
        std::lock_guard guard(self->tasksLock_);
        --self->runningTasks_;
        self->tasksDone_.notify_all();
    });
}

void OriginalExchangeService::waitUntilIdle() {
    while (true) {
        work_->sync([] {});
        std::unique_lock guard(tasksLock_);
        if (runningTasks_ == 0) {
            guard.unlock();
            // A task may have queued work just before it finished.
            bool idle = true;
            work_->sync([&] {
                std::lock_guard again(tasksLock_);
                idle = runningTasks_ == 0;
            });
            if (idle) return;
            continue;
        }
        tasksDone_.wait(guard, [this] { return runningTasks_ == 0; });
    }
}

// ---- Receiving

void OriginalExchangeService::receive(const std::vector<cloud::Record>& records, int scope) {
    std::vector<SecuredPayload> secured;
    for (const cloud::Record& record : records)
        if (auto payload = securePayload(record, scope)) secured.push_back(std::move(*payload));
    if (!secured.empty())
        work_->async([weak = weak_from_this(), secured = std::move(secured)] {
            if (auto self = weak.lock()) self->saveReceivedPayloads(secured);
        });

    std::vector<std::pair<VTOriginalRequestRecord, cloud::RecordID>> requests;
    for (const cloud::Record& record : records)
        if (auto request = VTOriginalRequestRecord::initFromRecord(record))
            requests.emplace_back(std::move(*request), record.recordID());
    if (!requests.empty())
        work_->async([weak = weak_from_this(), requests = std::move(requests), scope] {
            if (auto self = weak.lock()) self->processFetchedRequests(requests, scope);
        });
}

std::optional<OriginalExchangeService::FileInZone> OriginalExchangeService::servedFile(const UUID& assetID,
                                                                                       const cloud::ZoneID& zone) const {
    auto row = store().asset(assetID);
    if (!row || !*row) return std::nullopt;
    const auto& asset = **row;
    // A request names a photo by its asset ID alone; it is served only from a folder of the
    // zone it was written into, so nobody can ask a shared folder for a private photo.
    auto folder = store().folder(asset.folderID);
    if (!folder || !*folder) return std::nullopt;
    if ((*folder)->zoneName != OriginalRecordStore::normalizedZone(zone).zoneName) return std::nullopt;
    const fs::path root(asset.rootPath);
    const fs::path file = (root / asset.relativePath).lexically_normal();
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return FileInZone{file, fs::path(asset.relativePath).filename().string()};
}

void OriginalExchangeService::processFetchedRequests(
    const std::vector<std::pair<VTOriginalRequestRecord, cloud::RecordID>>& requests, int scope) {
    const auto device = deviceUUID();
    if (!device) return;
    std::map<std::string, PendingOriginalRequest> waiting;
    std::vector<std::string> order;
    for (const auto& [request, recordID] : requests) {
        const cloud::ZoneID zone = recordID.zoneID;
        if (request.requesterDeviceID == *device) {
            switch (request.state) {
                case VTOriginalRequestState::pending:
                case VTOriginalRequestState::approved:
                    break;
                case VTOriginalRequestState::fulfilled:
                    spawn(platform::QoS::userInitiated, [request, zone, scope](OriginalExchangeService& self) {
                        self.downloadOriginal(request, zone, scope);
                    });
                    break;
                case VTOriginalRequestState::denied:
                    log("📥 originale: " + request.fileName + " — il proprietario ha rifiutato");
                    break;
            }
            continue;
        }
        if (request.state == VTOriginalRequestState::fulfilled || request.state == VTOriginalRequestState::denied)
            continue;
        // Requests fetched from the shared database sit in other people's zones: this computer
        // cannot deliver into them as their owner, so it leaves them to the owner.
        if (scope == static_cast<int>(cloud::DatabaseScope::sharedScope)) continue;
        auto file = servedFile(request.assetID, zone);
        if (!file) continue;

        const std::string zoneName = OriginalRecordStore::normalizedZone(zone).zoneName;
        if (VTSchema::isSharedFolderZone(zoneName)) {
            // Whatever state the server shows, only the owner's own decision approves: a
            // fetched "approved" waits like a pending request.
            PendingOriginalRequest entry{request.assetID, request.requesterDeviceID, request.requesterName,
                                         file->fileName, request.requestedAt, zone.zoneName, zone.ownerName,
                                         folderNameForZone(zone.zoneName)};
            const std::string key = recordID.recordName;
            if (!waiting.count(key)) order.push_back(key);
            waiting[key] = std::move(entry);
            continue;
        }
        const std::string asker = request.requesterName ? *request.requesterName : "un altro dispositivo";
        log("📤 originale: " + file->fileName + " chiesto da " + asker + " — lo mando (stesso account)");
        uploadApprovedOriginal(request, recordID, file->file, scope, std::nullopt);
    }
    if (waiting.empty()) return;
    {
        std::lock_guard guard(lock_);
        for (auto& [key, value] : waiting) awaitingApproval_[key] = value;
    }
    saveAwaiting();
    for (const auto& key : order) {
        const auto& entry = waiting[key];
        log("📤 originale: " + entry.requesterDisplayName() + " chiede " + entry.fileName + " da “" +
            entry.folderName + "” — in attesa di approvazione");
    }
    republishInbox();
}

std::string OriginalExchangeService::folderNameForZone(const std::string& zoneName) const {
    auto rows = store().foldersInZone(zoneName);
    if (rows && !rows->empty()) {
        const std::string& path = rows->front().displayPath;
        std::string last;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = path.find('/', start);
            const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty()) last = piece;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!last.empty()) return last;
    }
    if (auto name = participants().displayNameForZone(zoneName)) return *name;
    return zoneName;
}

void OriginalExchangeService::republishInbox() {
    std::vector<PendingOriginalRequest> values = awaitingApprovalValues();
    main_->async([inbox = inbox_, values = std::move(values)]() mutable { inbox->publish(std::move(values)); });
}

std::vector<PendingOriginalRequest> OriginalExchangeService::awaitingApprovalValues() const {
    std::lock_guard guard(lock_);
    std::vector<PendingOriginalRequest> values;
    values.reserve(awaitingApproval_.size());
    for (const auto& [key, value] : awaitingApproval_) values.push_back(value);
    return values;
}

std::optional<PendingOriginalRequest> OriginalExchangeService::takeAwaiting(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = awaitingApproval_.find(key);
    if (it == awaitingApproval_.end()) return std::nullopt;
    PendingOriginalRequest value = std::move(it->second);
    awaitingApproval_.erase(it);
    return value;
}

void OriginalExchangeService::returnToInbox(const PendingOriginalRequest& request) {
    {
        std::lock_guard guard(lock_);
        awaitingApproval_.emplace(request.id(), request);
    }
    saveAwaiting();
    republishInbox();
}

void OriginalExchangeService::saveAwaiting() {
    if (!awaitingFile_) return;
    std::lock_guard order(saveLock_);
    PendingOriginalRequestFile::Table table;
    {
        std::lock_guard guard(lock_);
        table = awaitingApproval_;
    }
    awaitingFile_->save(table);
}

// ---- Decisions

void OriginalExchangeService::approve(const std::vector<PendingOriginalRequest>& requests) {
    if (requests.empty()) return;
    work_->async([weak = weak_from_this(), requests] {
        auto self = weak.lock();
        if (!self) return;
        for (const PendingOriginalRequest& waiting : requests) {
            const cloud::ZoneID zone(waiting.zoneName, waiting.ownerName);
            auto file = self->servedFile(waiting.assetID, zone);
            if (!file) {
                self->log("📤 originale: " + waiting.fileName +
                          " approvata ma il file non e' su questo Mac — richiesta lasciata in attesa");
                continue;
            }
            VTOriginalRequestRecord request;
            request.assetID = waiting.assetID;
            request.requesterDeviceID = waiting.requesterDeviceID;
            request.requesterName = waiting.requesterName;
            request.fileName = waiting.fileName;
            request.requestedAt = waiting.requestedAt;
            request.state = VTOriginalRequestState::approved;
            request.decidedAt = self->now();
            request.schemaVersion = 1;
            self->log("📤 originale: approvata " + waiting.fileName + " per " + waiting.requesterDisplayName());
            self->uploadApprovedOriginal(request, request.recordID(zone), file->file,
                                         static_cast<int>(cloud::DatabaseScope::privateScope), waiting);
        }
    });
}

void OriginalExchangeService::deny(const PendingOriginalRequest& request) {
    if (!container()) return;
    // The caller's value may live in the inbox's list, which the main queue may replace.
    const PendingOriginalRequest waiting = request;
    if (takeAwaiting(waiting.id()))
        // Written on the exchange's queue: the main thread does not wait for the disk.
        work_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->saveAwaiting();
        });
    republishInbox();
    VTOriginalRequestRecord denial;
    denial.assetID = waiting.assetID;
    denial.requesterDeviceID = waiting.requesterDeviceID;
    denial.requesterName = waiting.requesterName;
    denial.fileName = waiting.fileName;
    denial.requestedAt = waiting.requestedAt;
    denial.state = VTOriginalRequestState::denied;
    denial.decidedAt = now();
    denial.schemaVersion = 1;
    spawn(platform::QoS::utility, [request = denial, waiting](OriginalExchangeService& self) {
        auto cloudContainer = self.container();
        if (!cloudContainer) return;
        const cloud::ZoneID zone(waiting.zoneName, waiting.ownerName);
        const bool saved = OriginalRecordStore::saveRecord(request.makeRecord(zone), *cloudContainer->privateCloudDatabase(),
                                                           "rifiuto di " + waiting.fileName,
                                                           [&self](const std::string& line) { self.log(line); });
        // An unsaved denial would leave the requester waiting for ever: the owner decides again.
        if (!saved) self.returnToInbox(waiting);
    });
    log("📤 originale: rifiutata " + waiting.fileName);
}

void OriginalExchangeService::handleDeletedRequests(const std::vector<cloud::RecordID>& ids) {
    std::vector<std::pair<UUID, cloud::RecordID>> kept;
    for (const cloud::RecordID& id : ids)
        if (auto parsed = VTAssetID::parseOriginalRequestRecordName(id.recordName)) kept.emplace_back(parsed->first, id);
    if (kept.empty()) return;
    bool removed = false;
    {
        std::lock_guard guard(lock_);
        for (const auto& [asset, id] : kept) removed |= awaitingApproval_.erase(id.recordName) > 0;
    }
    if (removed) saveAwaiting();
    republishInbox();
    spawn(platform::QoS::utility, [kept](OriginalExchangeService& self) {
        for (const auto& [asset, id] : kept) self.cleanUpDeliveredPayload(asset, id.zoneID);
    });
}

// ---- Where originals belong

std::optional<fs::path> OriginalExchangeService::destinationOnWork(const UUID& assetID,
                                                                   const std::string& fileName) const {
    auto row = store().asset(assetID);
    if (row && *row) {
        const fs::path root((*row)->rootPath);
        const fs::path place = (root / (*row)->relativePath).lexically_normal();
        if (OriginalFilePlacement::liesInside(place, root)) return place;
        return std::nullopt;
    }
    auto entry = participants().entryHoldingAsset(assetID);
    if (!entry) return std::nullopt;
    return OriginalFilePlacement::placeInside(entry->localDirectory(participants().roots()), fileName);
}

std::optional<fs::path> OriginalExchangeService::destinationForOriginal(const UUID& assetID,
                                                                        const std::string& fileName) {
    std::optional<fs::path> answer;
    work_->sync([&] { answer = destinationOnWork(assetID, fileName); });
    return answer;
}

}  // namespace vt
