// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalExchangeService.h"

#include "Cloud/Client/CloudSettings.h"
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

// Runs the exchange of original files between devices: it takes fetched records in, keeps the
// requests that are owed something, and carries out the owner's decisions. Requests move between
// three maps guarded by lock_, those waiting for approval, those being answered and those to be
// downloaded, and each change is written to disk by saveRequests. Decisions run in order on the
// work queue, while uploads, downloads and denials run as counted background tasks. What fails or
// is cut short stays in a map, and resumeAnswers takes it up again. The inbox is touched only
// through the main queue.
OriginalExchangeService& OriginalExchangeService::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<OriginalExchangeService>> service([] {
        OriginalExchangeContext context;
        context.pendingRequestsFile = PendingOriginalRequestFile::standardLocation();
        return make(std::move(context));
    }());
    return **service;
}

// The service has to be owned by a shared_ptr: spawn and the queued blocks use weak_from_this,
// which yields nothing for an object on the stack and would silently drop their work.
std::shared_ptr<OriginalExchangeService> OriginalExchangeService::make(OriginalExchangeContext context) {
    return std::make_shared<OriginalExchangeService>(std::move(context));
}

OriginalExchangeService::OriginalExchangeService(OriginalExchangeContext context) : context_(std::move(context)) {
    work_ = context_.work ? context_.work : platform::DispatchQueue::serial(queueLabel, platform::QoS::utility);
    main_ = context_.main ? context_.main : platform::DispatchQueue::main();
    inbox_ = context_.inbox ? context_.inbox : OriginalRequestInbox::shared();
    // Has to be known before the file is read, because the kept requests are compared with it.
    account_ = currentAccountKey();
    if (!context_.pendingRequestsFile.empty()) {
        awaitingFile_ = std::make_unique<PendingOriginalRequestFile>(
            context_.pendingRequestsFile, [this](const std::string& line) { log(line); });
        // What an earlier run (this program's or the sync tool's) left waiting or unanswered,
        // unless another account's requests: those stay that account's.
        PendingOriginalRequestFile::Contents kept = awaitingFile_->load();
        // Requests kept for another account are not taken into the maps, so they are neither shown
        // nor answered under this one.
        if (!kept.account.empty() && kept.account != account_) {
            log("📤 original: " + std::to_string(kept.waiting.size() + kept.answering.size() + kept.downloads.size()) +
                " requests of another account in " + context_.pendingRequestsFile.string() +
                " — they stay that account's, not shown");
            saveRequests();
        } else {
            awaitingApproval_ = std::move(kept.waiting);
            answering_ = std::move(kept.answering);
            downloads_ = std::move(kept.downloads);
            // A file that names no account is adopted by the current one. Saving at once writes
            // the account into it, so that a later start under another account can tell the
            // difference.
            if (kept.account.empty() && !(awaitingApproval_.empty() && answering_.empty() && downloads_.empty()))
                saveRequests();
        }
        if (!awaitingApproval_.empty()) republishInbox();
    }
}

std::string OriginalExchangeService::currentAccountKey() const {
    return context_.accountKey ? context_.accountKey() : cloud::CloudSettings::load().accountKey();
}

// Removes the private folder with whatever copies are still in it. Tasks hold a strong reference
// while they run, so none is using the folder at this point.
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

// Asked anew at each step and not stored, since the answer can change while the service lives;
// callers have to expect null.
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

// Runs body on a global queue and counts it, so that waitUntilIdle can wait for it. The task holds
// only a weak reference until it starts, so queued work does not keep the service alive, but
// running work does.
void OriginalExchangeService::spawn(platform::QoS qos, std::function<void(OriginalExchangeService&)> body) {
    {
        std::lock_guard guard(tasksLock_);
        ++runningTasks_;
    }
    platform::DispatchQueue::global(qos)->async([weak = weak_from_this(), body = std::move(body)] {
        auto self = weak.lock();
        if (!self) return;
        body(*self);
        // Declared after self, so the lock is released before the strong reference, which may be
        // the last one and destroy the mutex with the service.
        std::lock_guard guard(self->tasksLock_);
        --self->runningTasks_;
        self->tasksDone_.notify_all();
    });
}

// Returns when the work queue is drained and no task runs. Since it waits for the work queue,
// calling it from that queue would block for ever.
void OriginalExchangeService::waitUntilIdle() {
    while (true) {
        // An empty synchronous block returns only after everything queued earlier has run,
        // including blocks that spawn tasks.
        work_->sync([] {});
        std::unique_lock guard(tasksLock_);
        if (runningTasks_ == 0) {
            guard.unlock();
            // A task may have queued work just before it finished.
            bool idle = true;
            // The count is read again behind that work, because it may have spawned a new task. In
            // that case the loop starts over.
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
    // The copies have already been made above, so saving them can wait its turn on the work queue
    // without holding up the sync engine.
    if (!secured.empty())
        work_->async([weak = weak_from_this(), secured = std::move(secured)] {
            if (auto self = weak.lock()) self->saveReceivedPayloads(secured);
        });

    std::vector<std::pair<VTOriginalRequestRecord, cloud::RecordID>> requests;
    for (const cloud::Record& record : records)
        if (auto request = VTOriginalRequestRecord::initFromRecord(record))
            requests.emplace_back(std::move(*request), record.recordID());
    // Records that are not requests were filtered out above, so a batch with payloads alone ends
    // here.
    if (requests.empty()) return;
    // Here, not queued: the engine saves its fetch position past these records once this
    // returns, so each request must be on disk (waiting, or being answered) by then.
    std::lock_guard order(fetchedLock_);
    // The lock lets one batch at a time through, so two fetches cannot interleave their changes to
    // the maps.
    processFetchedRequests(requests, scope);
}

// Finds the file that may be sent for a request, or nothing if the asset or its folder is unknown,
// the zone does not match or the file is missing. It is asked again right before each answer,
// because the catalogue may have changed since the request arrived.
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
    // The name is taken from this computer's catalogue, so the owner is asked about the file as it
    // is called here and not as the asker named it.
    return FileInZone{file, fs::path(asset.relativePath).filename().string()};
}

// Sorts a batch by who asked and where. This device's own answered requests become downloads,
// requests from the same account's other devices are sent at once, and requests in a shared
// folder's zone wait for the owner. Without a device ID own and foreign requests cannot be told
// apart, so nothing is done.
void OriginalExchangeService::processFetchedRequests(
    const std::vector<std::pair<VTOriginalRequestRecord, cloud::RecordID>>& requests, int scope) {
    const auto device = deviceUUID();
    if (!device) return;
    std::map<std::string, PendingOriginalRequest> waiting;
    std::vector<std::string> order;
    std::vector<PendingOriginalRequestFile::Download> answered;
    for (const auto& [request, recordID] : requests) {
        const cloud::ZoneID zone = recordID.zoneID;
        if (request.requesterDeviceID == *device) {
            // An own request comes back with each change of its state. Pending and approved mean
            // waiting on, and a refusal is only logged, so fulfilled alone leads to work.
            switch (request.state) {
                case VTOriginalRequestState::pending:
                case VTOriginalRequestState::approved:
                    break;
                case VTOriginalRequestState::fulfilled:
                    // The scope is stored with the request because a download resumed after a
                    // restart has to look in the same database.
                    answered.push_back({PendingOriginalRequest{request.assetID, request.requesterDeviceID,
                                                               request.requesterName, request.fileName,
                                                               request.requestedAt, zone.zoneName, zone.ownerName,
                                                               folderNameForZone(zone.zoneName)},
                                        scope});
                    break;
                case VTOriginalRequestState::denied:
                    log("📥 original: " + request.fileName + " — the owner said no");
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
            // The map is keyed by record name here but by the entry's id() in takeAwaiting and
            // beginAnswer, so the two have to be the same string.
            const std::string key = recordID.recordName;
            // If a batch holds the same record twice, it keeps its first place in the order but
            // takes the later values, and is logged once.
            if (!waiting.count(key)) order.push_back(key);
            waiting[key] = std::move(entry);
            continue;
        }
        const std::string asker = request.requesterName ? *request.requesterName : "another device";
        log("📤 original: " + file->fileName + " asked for by " + asker + " — sending it (same account)");
        const PendingOriginalRequest entry{request.assetID, request.requesterDeviceID, request.requesterName,
                                           file->fileName, request.requestedAt, zone.zoneName, zone.ownerName,
                                           folderNameForZone(zone.zoneName)};
        // False marks an answer without an owner's decision: if the upload fails, the entry stays
        // in answering_ for resumeAnswers and never shows up in the inbox. beginAnswer writes it
        // to disk before this call returns.
        uploadApprovedOriginal(request, recordID, file->file, scope, entry, false);
    }
    if (!answered.empty()) {
        // On disk before the fetch moves past the answers; fetched once they are.
        {
            std::lock_guard guard(lock_);
            for (const auto& download : answered) downloads_[download.request.id()] = download;
        }
        // One save for the whole batch, and before the first download starts, so that a crash
        // during a download leaves it to be resumed.
        saveRequests();
        for (const auto& download : answered) startDownload(download);
    }
    if (waiting.empty()) return;
    {
        std::lock_guard guard(lock_);
        for (auto& [key, value] : waiting) awaitingApproval_[key] = value;
    }
    saveRequests();
    for (const auto& key : order) {
        const auto& entry = waiting[key];
        log("📤 original: " + entry.requesterDisplayName() + " asks for " + entry.fileName + " from “" +
            entry.folderName + "” — waiting for approval");
    }
    republishInbox();
}

// Gives the name shown to the owner: the last part of the first folder's display path, else the
// participant service's name for the zone, else the zone name itself.
std::string OriginalExchangeService::folderNameForZone(const std::string& zoneName) const {
    auto rows = store().foldersInZone(zoneName);
    if (rows && !rows->empty()) {
        const std::string& path = rows->front().displayPath;
        std::string last;
        std::size_t start = 0;
        // Empty pieces are skipped, so "Trips/Rome/" gives "Rome": after the final slash start
        // equals the size, substr gives an empty piece, and last keeps its value. That is why the
        // condition is <= and not <.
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

// Sends a full copy of the waiting list, not a change to it, so a later publish replaces an
// earlier one. It captures the inbox and not the service, which also lets the constructor call it.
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

// Finding and removing happen under one lock, so of two callers with the same key only one gets
// the request.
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
        // emplace leaves an entry that is already waiting under this key untouched.
        awaitingApproval_.emplace(request.id(), request);
    }
    saveRequests();
    republishInbox();
}

// Writes all three maps and the account as one snapshot, or does nothing when the service has no
// file. It takes lock_ itself, so callers have to release that lock first.
void OriginalExchangeService::saveRequests() {
    if (!awaitingFile_) return;
    // Held from the snapshot to the end of the write: otherwise a slower thread could put an older
    // snapshot over a newer one. lock_ is held only for the copy, so the disk does not hold up
    // other threads.
    std::lock_guard order(saveLock_);
    PendingOriginalRequestFile::Contents contents;
    {
        std::lock_guard guard(lock_);
        contents = {account_, awaitingApproval_, answering_, downloads_};
    }
    awaitingFile_->save(contents);
}

// Claims a request for one answer and moves it from waiting to answering, on disk too. False means
// that an answer is already under way and the caller has to stop; after true, endAnswer has to
// follow, or the key stays claimed.
bool OriginalExchangeService::beginAnswer(const PendingOriginalRequest& entry, PendingOriginalRequestFile::Answer answer) {
    const std::string key = entry.id();
    {
        std::lock_guard guard(lock_);
        if (!answersUnderWay_.insert(key).second) return false;
        awaitingApproval_.erase(key);
        answering_[key] = {entry, answer};
    }
    saveRequests();
    return true;
}

// Ends what beginAnswer claimed. Delivered: the entry is dropped. Failed with an owner's decision:
// it goes back to waiting and is published again. Failed without one: it stays in answering_, only
// the claim is released, and resumeAnswers can send it again.
void OriginalExchangeService::endAnswer(const PendingOriginalRequest& entry, bool delivered, bool ownersDecision) {
    const std::string key = entry.id();
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        answersUnderWay_.erase(key);
        if (delivered || ownersDecision) changed = answering_.erase(key) > 0;
        // The owner decides again instead of leaving the asker without an answer.
        if (!delivered && ownersDecision) changed |= awaitingApproval_.emplace(key, entry).second;
    }
    // Nothing changes on disk when an automatic answer failed, or when the entry had already been
    // cleared and nothing was put back.
    if (!changed) return;
    saveRequests();
    if (!delivered && ownersDecision) republishInbox();
}

// Rebuilds the request record from the kept entry, so that an answer can be sent after a restart,
// when the fetched record is no longer at hand.
VTOriginalRequestRecord OriginalExchangeService::answerRecord(const PendingOriginalRequest& entry,
                                                              VTOriginalRequestState state, Date decidedAt) {
    VTOriginalRequestRecord request;
    request.assetID = entry.assetID;
    request.requesterDeviceID = entry.requesterDeviceID;
    request.requesterName = entry.requesterName;
    request.fileName = entry.fileName;
    request.requestedAt = entry.requestedAt;
    request.state = state;
    request.decidedAt = decidedAt;
    request.schemaVersion = 1;
    return request;
}

void OriginalExchangeService::startDownload(const PendingOriginalRequestFile::Download& download) {
    const std::string key = download.request.id();
    {
        std::lock_guard guard(lock_);
        // The set keeps a second download of the same request from starting while one runs, so
        // resumeAnswers may pass in everything it finds.
        if (!downloadsUnderWay_.insert(key).second) return;
    }
    spawn(platform::QoS::userInitiated, [download, key](OriginalExchangeService& self) {
        const PendingOriginalRequest& entry = download.request;
        // The request time fills in for the decision time, which is not kept. This record is not
        // saved; downloadOriginal reads only its asset, device and file name.
        const VTOriginalRequestRecord request = answerRecord(entry, VTOriginalRequestState::fulfilled, entry.requestedAt);
        const bool done = self.downloadOriginal(request, cloud::ZoneID(entry.zoneName, entry.ownerName), download.scope);
        bool forgotten = false;
        {
            std::lock_guard guard(self.lock_);
            self.downloadsUnderWay_.erase(key);
            // A failed download stays in downloads_, in memory and on disk, and only its claim is
            // released so that it can be started again.
            if (done) forgotten = self.downloads_.erase(key) > 0;
        }
        if (forgotten) self.saveRequests();
    });
}

// Takes up what earlier runs or failed attempts left: downloads not finished and answers not
// delivered. Without a container it does nothing, and the entries stay for a later call.
void OriginalExchangeService::resumeAnswers() {
    work_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->container()) return;
        std::vector<PendingOriginalRequestFile::Answering> owed;
        std::vector<PendingOriginalRequestFile::Download> answered;
        {
            // The entries are copied out first, because startDownload, sendDenial and
            // uploadApprovedOriginal take this lock themselves. Answers still under way are left
            // out.
            std::lock_guard guard(self->lock_);
            for (const auto& [key, answering] : self->answering_)
                if (!self->answersUnderWay_.count(key)) owed.push_back(answering);
            for (const auto& [key, download] : self->downloads_) answered.push_back(download);
        }
        for (const auto& download : answered) {
            self->log("📥 original: fetching " + download.request.fileName + ", answered before, again");
            self->startDownload(download);
        }
        for (const auto& [entry, answer] : owed) {
            if (answer == PendingOriginalRequestFile::Answer::denied) {
                self->sendDenial(entry);
                continue;
            }
            const cloud::ZoneID zone(entry.zoneName, entry.ownerName);
            // The kept entry does not say who decided, so the kind of zone tells: in a shared
            // folder's zone the owner approved, elsewhere the file was sent automatically.
            const bool ownersDecision = VTSchema::isSharedFolderZone(entry.zoneName);
            auto file = self->servedFile(entry.assetID, zone);
            if (!file) {
                self->log("📤 original: " + entry.fileName + " approved but the file is no longer on this computer — " +
                          (ownersDecision ? "the request waits again" : "not sent"));
                {
                    std::lock_guard guard(self->lock_);
                    // Without a file there is nothing to send, so the approval is dropped. A
                    // shared folder's request returns to the owner, while one from the same
                    // account is given up.
                    self->answering_.erase(entry.id());
                    if (ownersDecision) self->awaitingApproval_.emplace(entry.id(), entry);
                }
                self->saveRequests();
                if (ownersDecision) self->republishInbox();
                continue;
            }
            self->log("📤 original: sending " + entry.fileName + " to " + entry.requesterDisplayName() + " again");
            const VTOriginalRequestRecord request = answerRecord(entry, VTOriginalRequestState::approved, self->now());
            // Answers always go to the private database, since requests from the shared scope are
            // not accepted for answering in the first place.
            self->uploadApprovedOriginal(request, request.recordID(zone), file->file,
                                         static_cast<int>(cloud::DatabaseScope::privateScope), entry, ownersDecision);
        }
    });
}

// Empties the three maps and takes on the account signed in now, so call it after the account has
// changed.
void OriginalExchangeService::forgetAccount() {
    std::size_t forgotten = 0;
    {
        std::lock_guard guard(lock_);
        forgotten = awaitingApproval_.size() + answering_.size() + downloads_.size();
        awaitingApproval_.clear();
        answering_.clear();
        downloads_.clear();
        // Set under the same lock as the clearing, so that no snapshot can pair the old requests
        // with the new account.
        account_ = currentAccountKey();
    }
    saveRequests();
    republishInbox();
    if (forgotten > 0) log("📤 original: " + std::to_string(forgotten) + " requests of the previous account forgotten");
}

// ---- Decisions

void OriginalExchangeService::approve(const std::vector<PendingOriginalRequest>& requests) {
    if (requests.empty()) return;
    work_->async([weak = weak_from_this(), requests] {
        auto self = weak.lock();
        if (!self) return;
        // Each request stands alone: one whose file is missing is skipped and stays in the inbox,
        // since only beginAnswer takes it out of the waiting map, and the others are still sent.
        for (const PendingOriginalRequest& waiting : requests) {
            const cloud::ZoneID zone(waiting.zoneName, waiting.ownerName);
            auto file = self->servedFile(waiting.assetID, zone);
            if (!file) {
                self->log("📤 original: " + waiting.fileName +
                          " approved but the file is not on this computer — the request keeps waiting");
                continue;
            }
            const VTOriginalRequestRecord request = answerRecord(waiting, VTOriginalRequestState::approved, self->now());
            self->log("📤 original: approved " + waiting.fileName + " for " + waiting.requesterDisplayName());
            self->uploadApprovedOriginal(request, request.recordID(zone), file->file,
                                         static_cast<int>(cloud::DatabaseScope::privateScope), waiting, true);
        }
    });
}

// Without a container the refusal could not be sent, so the request is left waiting. If the
// request is no longer in the waiting map, no denial is queued.
void OriginalExchangeService::deny(const PendingOriginalRequest& request) {
    if (!container()) return;
    // The caller's value may live in the inbox's list, which the main queue may replace.
    const PendingOriginalRequest waiting = request;
    // Out of the inbox at once; on disk as denied (on the exchange's queue: the main thread
    // does not wait for the disk) before the denial is saved.
    if (takeAwaiting(waiting.id()))
        work_->async([weak = weak_from_this(), waiting] {
            if (auto self = weak.lock()) self->sendDenial(waiting);
        });
    republishInbox();
    log("📤 original: refused " + waiting.fileName);
}

// Records the denial as owed before it goes to the server, so a crash in between leaves it for
// resumeAnswers to send again. Does nothing if an answer to this request is already under way.
void OriginalExchangeService::sendDenial(const PendingOriginalRequest& waiting) {
    if (!beginAnswer(waiting, PendingOriginalRequestFile::Answer::denied)) return;
    const VTOriginalRequestRecord denial = answerRecord(waiting, VTOriginalRequestState::denied, now());
    spawn(platform::QoS::utility, [denial, waiting](OriginalExchangeService& self) {
        auto cloudContainer = self.container();
        bool saved = false;
        // With no container by now, saved stays false, and endAnswer puts the request back in the
        // inbox just as after a failed save.
        if (cloudContainer) {
            const cloud::ZoneID zone(waiting.zoneName, waiting.ownerName);
            saved = OriginalRecordStore::saveRecord(denial.makeRecord(zone), *cloudContainer->privateCloudDatabase(),
                                                    "refusal of " + waiting.fileName,
                                                    [&self](const std::string& line) { self.log(line); });
        }
        // An unsaved denial would leave the requester waiting for ever: the owner decides again.
        self.endAnswer(waiting, saved, true);
    });
}

// A deleted request was either met or withdrawn. It leaves the inbox if it was still waiting, and
// in both cases the payload it asked for may now be superfluous, so each asset is checked in the
// background.
void OriginalExchangeService::handleDeletedRequests(const std::vector<cloud::RecordID>& ids) {
    std::vector<std::pair<UUID, cloud::RecordID>> kept;
    // Deleted records of other kinds do not parse as request names and are dropped here. The name
    // also yields the asset ID, which is needed because the record itself is gone.
    for (const cloud::RecordID& id : ids)
        if (auto parsed = VTAssetID::parseOriginalRequestRecordName(id.recordName)) kept.emplace_back(parsed->first, id);
    if (kept.empty()) return;
    bool removed = false;
    {
        std::lock_guard guard(lock_);
        for (const auto& [asset, id] : kept) removed |= awaitingApproval_.erase(id.recordName) > 0;
    }
    if (removed) saveRequests();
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
        // The path is normalised first so that ".." counts: root /photos with ../x.jpg gives
        // /x.jpg, which lies outside and is refused. There is no fallback to the shared folders
        // for such a row.
        if (OriginalFilePlacement::liesInside(place, root)) return place;
        return std::nullopt;
    }
    // An asset that is not in the local catalogue may belong to a folder shared by someone else;
    // its original goes into that folder's local copy under the given name.
    auto entry = participants().entryHoldingAsset(assetID);
    if (!entry) return std::nullopt;
    return OriginalFilePlacement::placeInside(entry->localDirectory(participants().roots()), fileName);
}

std::optional<fs::path> OriginalExchangeService::destinationForOriginal(const UUID& assetID,
                                                                        const std::string& fileName) {
    std::optional<fs::path> answer;
    // Waits for the work queue, so that the lookup does not run in the middle of a block there.
    // Calling this from that queue would deadlock; code already on it uses destinationOnWork.
    work_->sync([&] { answer = destinationOnWork(assetID, fileName); });
    return answer;
}

}  // namespace vt
