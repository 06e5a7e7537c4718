// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Mirror/PublishedGallerySync.h"


#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Publish/Mirror/KeyedOperationChain.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <cctype>

namespace vt {

namespace {

using cloud::CloudError;
using cloud::ErrorCode;

// Keeps the local list of published galleries and the records in the library zone of the private
// database in step. Local changes arrive through the store's hook and are queued per gallery, as
// an upload or a deletion. Galleries of other devices arrive by a paged read at start-up and
// through the library applier's hooks, and are merged into or removed from the store on the main
// queue. Nothing flows until start has found a database and set the hooks. Failures are logged and
// leave the local list alone.
const std::string kPrefix = "\U0001F535 galleries: ";

std::string quotedTitle(const std::string& title) { return "\u201C" + title + "\u201D"; }

// The failure of a modify call. A call that returns is not yet a success: a record the
// server refused shows only in its own result, under the batch's partial failure.
std::optional<CloudError> failureOf(const cloud::ModifyResult& result) {
    if (!result.error) return std::nullopt;
    if (result.error->is(ErrorCode::partialFailure)) {
        // In an atomic batch one refused record makes the others fail with batchRequestFailed.
        // Those are skipped to reach the cause: for batchRequestFailed followed by zoneNotFound
        // the answer is zoneNotFound, which callers test for.
        for (const auto& item : result.saveResults)
            if (!item.result && !item.result.error().is(ErrorCode::batchRequestFailed)) return item.result.error();
        for (const auto& item : result.deleteResults)
            if (!item.result && !item.result.error().is(ErrorCode::batchRequestFailed)) return item.result.error();
    }
    // Also reached by a partial failure whose items name no cause of their own, so a failed call
    // is not taken for a success.
    return result.error;
}

// Tells an absent record or zone from a real failure. A deletion then has nothing left to do and a
// first read has nothing to fetch, so both pass over it without a log line.
bool isNothingThere(const CloudError& error) {
    return error.is(ErrorCode::unknownItem) || error.is(ErrorCode::zoneNotFound);
}

cloud::ModifyRequest allKeysRequest() {
    cloud::ModifyRequest request;
    request.savePolicy = cloud::SavePolicy::allKeys;
    request.atomically = true;
    return request;
}

// Without a device UUID the ID is empty rather than an error, so an upload still goes ahead.
std::string defaultDeviceID() {
    auto uuid = SyncStore::shared().deviceUUID();
    return uuid ? uuid->string() : std::string();
}

}  // namespace

PublishedGallerySync& PublishedGallerySync::shared() {
    // Held by a shared_ptr because the hooks and queued uploads need weak_from_this and
    // shared_from_this, and never destroyed, so work still running at exit does not meet a dead
    // object.
    static platform::detail::NoDestructor<std::shared_ptr<PublishedGallerySync>> sync(
        std::make_shared<PublishedGallerySync>(PublishedGalleryStore::shared(), &entitledContainer, &defaultDeviceID));
    return *sync.get();
}

PublishedGallerySync::PublishedGallerySync(PublishedGalleryStore& store, DatabaseProvider database, DeviceIDProvider deviceID)
    : store_(store),
      database_(std::move(database)),
      deviceID_(std::move(deviceID)),
      chains_(std::make_shared<KeyedOperationChain>()) {}

PublishedGallerySync::~PublishedGallerySync() = default;

std::shared_ptr<cloud::Database> PublishedGallerySync::entitledContainer() {
    auto container = entitledCloudContainer();
    return container ? container->privateCloudDatabase() : nullptr;
}

cloud::ZoneID PublishedGallerySync::libraryZoneID() { return cloud::ZoneID(VTSchema::libraryZoneName); }

// Recognises the error by its wording. The texts of the partial errors are searched along with the
// main one, since the reason may stand in either, and lower-casing lets "QUERYABLE" match
// "queryable".
bool PublishedGallerySync::isMissingIndexError(const CloudError& error) {
    std::string text;
    for (const auto& [name, item] : error.partialErrors) text += name + ": " + item.text() + "; ";
    text += " " + error.text();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("queryable") != std::string::npos || text.find("not marked") != std::string::npos;
}

// The hook holds the sync weakly, so a store that keeps it neither extends the object's life nor
// calls into it after its end.
std::function<void(const PublishedGalleryStore::Change&)> PublishedGallerySync::mirrorHook(std::weak_ptr<PublishedGallerySync> sync) {
    return [sync = std::move(sync)](const PublishedGalleryStore::Change& change) {
        if (auto self = sync.lock()) self->handleChange(change);
    };
}

void PublishedGallerySync::start() {
    if (started_) return;
    // Without a database started_ stays false, so a later call can try again. Once it is set,
    // further calls do nothing and the hooks and first read are not repeated.
    if (!database_()) return;
    started_ = true;
    store_.cloudMirror = mirrorHook(weak_from_this());
    // What the library applier fetches of other machines' galleries comes here.
    XMPSyncApplier::updateHooks([weak = weak_from_this()](XMPSyncApplierHooks& hooks) {
        hooks.applyFetchedGalleries = [weak](const std::vector<cloud::Record>& records) {
            if (auto self = weak.lock()) self->applyFetchedRecords(records);
        };
        hooks.applyDeletedGalleries = [weak](const std::vector<cloud::RecordID>& ids) {
            if (auto self = weak.lock()) self->applyDeletedRecordIDs(ids);
        };
        // The merges run on the main queue; their file writes are what is left to wait for.
        hooks.finishGalleryWork = [weak] {
            if (auto self = weak.lock()) self->store_.waitForSaves();
        };
    });
    // Fetches what is already in the cloud; the hooks above only pass on what arrives or changes
    // later.
    initialRead();
}

// Expected on the main thread, as the chain is. Removals and uploads of one gallery share its ID
// as key, so an unpublish that follows a publish waits for the upload. Otherwise a late upload
// could bring the deleted record back. Without a database the change is passed over, not kept for
// later.
void PublishedGallerySync::handleChange(const PublishedGalleryStore::Change& change) {
    auto database = database_();
    if (!database) return;
    if (change.kind == PublishedGalleryStore::Change::Kind::removed) {
        cloud::RecordID recordID(VTAssetID::galleryRecordName(change.id), libraryZoneID());
        const std::string reason = PublishedGalleryStore::rawValue(change.reason);
        // The operation captures values and the database but not this object, so a queued deletion
        // does not depend on its lifetime.
        chains_->enqueue(change.id, [database, recordID, reason](KeyedOperationChain::Finished finished) {
            auto request = allKeysRequest();
            request.recordIDsToDelete = {recordID};
            database->modifyRecords(
                std::move(request),
                [recordID, reason, finished](cloud::ModifyResult result) {
                    const auto failure = failureOf(result);
                    if (!failure)
                        VT_BLOG(kPrefix + "unpublication passed on (" + recordID.recordName + ") \u2014 reason: " + reason);
                    else if (!isNothingThere(*failure))
                        VT_BLOG(kPrefix + "unpublication of " + recordID.recordName + " not passed on \u2014 " + failure->text());
                    // Called after success and failure alike; without it, later operations of this
                    // gallery would wait forever.
                    finished();
                },
                platform::DispatchQueue::main());
        });
        return;
    }
    // Uploads are limited to public web galleries, while removals above are passed on whatever the
    // kind. A removal may therefore find no record, which is not logged as a failure.
    if (change.entry.kind != PublishedGalleryKind::publicWeb) return;
    chains_->enqueue(change.entry.id, [self = shared_from_this(), entry = change.entry, database](KeyedOperationChain::Finished finished) {
        // uploadEntry blocks on the network, so it runs off the main thread. The strong self keeps
        // the store of callbacks and the chain alive until the upload is over.
        platform::DispatchQueue::global(platform::QoS::utility)->async([self, entry, database, finished] {
            if (self->uploadGate_) self->uploadGate_();
            self->uploadEntry(entry, database, libraryZoneID());
            // The chain belongs to the main thread, so the report goes back there before the next
            // operation starts.
            platform::onMain(finished);
        });
    });
}

// Must not run on the main thread, because each request waits for its answer. It saves once, and
// only if the library zone is missing makes the zone and saves a second time. Any other failure is
// logged and ends the attempt.
void PublishedGallerySync::uploadEntry(const PublishedGalleryEntry& entry, const std::shared_ptr<cloud::Database>& database,
                                       const cloud::ZoneID& zone) const {
    const VTPublishedGalleryRecord record = entry.galleryRecord(deviceID_ ? deviceID_() : std::string());
    const std::string title = quotedTitle(record.title);
    auto save = [&] {
        auto request = allKeysRequest();
        // A fresh record without a change tag: whatever the server holds is overwritten.
        request.recordsToSave = {record.makeRecord(zone)};
        return failureOf(database->modifyRecordsBlocking(request));
    };
    auto failure = save();
    if (!failure) {
        VT_BLOG(kPrefix + title + " (" + std::to_string(record.photoCount) + " photos) synced to the cloud store");
        return;
    }
    if (!failure->is(ErrorCode::zoneNotFound)) {
        VT_BLOG(kPrefix + "sending " + title + " failed \u2014 " + failure->text());
        return;
    }
    const auto zones = database->saveZonesBlocking({cloud::RecordZone(zone)});
    // An empty answer counts as a failure too, and this test also guards the front() calls.
    if (zones.empty() || !zones.front().result) {
        const CloudError zoneError = zones.empty() ? CloudError(ErrorCode::internalError, "no answer") : zones.front().result.error();
        VT_BLOG(kPrefix + "sending " + title + " failed \u2014 " + zoneError.text());
        return;
    }
    // One repeat is enough once the zone exists. If this save fails as well, even with
    // zoneNotFound, it is logged and not tried again.
    failure = save();
    if (!failure) VT_BLOG(kPrefix + "library zone made, " + title + " synced");
    else VT_BLOG(kPrefix + "sending " + title + " failed \u2014 " + failure->text());
}

// Starts with an empty shared list and no cursor; readPage fills the list page by page.
void PublishedGallerySync::initialRead() {
    auto database = database_();
    if (!database) return;
    readPage(database, std::make_shared<std::vector<PublishedGalleryEntry>>(), std::nullopt);
}

// Reads one page and, from its completion, asks for the next. The collected list is shared by all
// the completions and reaches the store in a single merge after the last page. Completions run on
// the main queue and hold this object weakly, so the read stops at the next answer once it is
// gone.
void PublishedGallerySync::readPage(std::shared_ptr<cloud::Database> database,
                                    std::shared_ptr<std::vector<PublishedGalleryEntry>> collected,
                                    std::optional<cloud::QueryCursor> cursor) {
    auto onPage = [weak = weak_from_this(), database, collected](cloud::CloudResult<cloud::QueryPage> page) {
        auto self = weak.lock();
        if (!self) return;
        if (!page) {
            // Entries of earlier pages are dropped: a partial read would look like a complete one.
            const CloudError& error = page.error();
            // A library zone that does not exist yet is the normal state before anything was
            // uploaded, so it is not reported.
            if (isNothingThere(error)) return;
            VT_BLOG(kPrefix + "first read failed \u2014 " + error.text() + " " +
                    "[no harm: the local list stays as it was]");
            if (isMissingIndexError(error))
                VT_BLOG(kPrefix + "it looks like the missing INDEX \u2014 on " + VTSchema::RecordType::publishedGallery + " " +
                        "the recordName field is not marked QUERYABLE in this environment. " +
                        "The cloud store's schema must index recordName as QUERYABLE; " +
                        "until it does, this computer does not read the galleries " +
                        "published by OTHER devices \u2014 and unpublishes none of them.");
            return;
        }
        for (const auto& record : page->records) {
            // Both conversions can refuse a record; such a record is skipped and the rest of the
            // page still counts.
            auto galleryRecord = VTPublishedGalleryRecord::initFromRecord(record);
            if (!galleryRecord) continue;
            if (auto entry = PublishedGalleryEntry::initFromRecord(*galleryRecord)) collected->push_back(std::move(*entry));
        }
        // A cursor means more pages follow. With three pages the first two end here and only the
        // third goes on to the merge.
        if (page->cursor) {
            self->readPage(database, collected, page->cursor);
            return;
        }
        // An empty read leaves the store untouched. Galleries missing from the cloud are not
        // removed here; removals come through applyDeletedRecordIDs.
        if (collected->empty()) return;
        self->store_.merge(*collected);
        VT_BLOG(kPrefix + std::to_string(collected->size()) + " publication(s) read from the cloud store at start-up");
    };
    // A following page needs only its cursor, which carries the query on; the type, zone and limit
    // below are set for the first page alone.
    if (cursor) {
        database->query(std::move(*cursor), std::move(onPage), platform::DispatchQueue::main());
        return;
    }
    cloud::Query query;
    query.recordType = VTSchema::RecordType::publishedGallery;
    query.zoneID = libraryZoneID();
    query.resultsLimit = cloud::CloudBackend::maximumQueryPage;
    database->query(std::move(query), std::move(onPage), platform::DispatchQueue::main());
}

// Converts the records on the calling thread and hands only the finished entries to the main
// queue, where the store is changed. Records that do not convert are skipped, and a batch with
// none left causes no merge and no log line.
void PublishedGallerySync::applyFetchedRecords(const std::vector<cloud::Record>& records) {
    std::vector<PublishedGalleryEntry> entries;
    for (const auto& record : records) {
        auto galleryRecord = VTPublishedGalleryRecord::initFromRecord(record);
        if (!galleryRecord) continue;
        if (auto entry = PublishedGalleryEntry::initFromRecord(*galleryRecord)) entries.push_back(std::move(*entry));
    }
    if (entries.empty()) return;
    // The entries move into the closure because the caller's records may be gone by the time it
    // runs.
    platform::onMain([weak = weak_from_this(), entries = std::move(entries)] {
        auto self = weak.lock();
        if (!self) return;
        self->store_.merge(entries);
        VT_BLOG(kPrefix + std::to_string(entries.size()) + " publication(s) from another device");
    });
}

// Turns record names back into gallery IDs, the reverse of galleryRecordName used for deletions.
// Names that do not parse are skipped, so a list that also holds other records' IDs does no harm.
void PublishedGallerySync::applyDeletedRecordIDs(const std::vector<cloud::RecordID>& recordIDs) {
    std::vector<std::string> ids;
    for (const auto& recordID : recordIDs)
        if (auto id = VTAssetID::parseGalleryRecordName(recordID.recordName)) ids.push_back(std::move(*id));
    if (ids.empty()) return;
    // Takes the same queue as the merges, so the store is changed from one thread, and does
    // nothing if this object is gone by then.
    platform::onMain([weak = weak_from_this(), ids = std::move(ids)] {
        auto self = weak.lock();
        if (!self) return;
        self->store_.removeIDs(ids);
        VT_BLOG(kPrefix + std::to_string(ids.size()) + " unpublication(s) from another device");
    });
}

}  // namespace vt
