// SPDX-License-Identifier: GPL-3.0-or-later
// Republish of one photo after its develop settings changed: new renditions into the Photo
// records of the public web galleries that list it.
#include "Publish/Service/CloudKitPublishService.h"

#include "Cloud/Client/Database.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Publish/Service/MainThreadDelivery.h"
#include "Publish/Service/PublishErrorMapping.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Utils/Logging/Log.h"

#include <map>

namespace vt {

namespace fs = std::filesystem;

namespace {

cloud::Asset assetOf(const fs::path& file) { return cloud::Asset(file); }

// Works on a fetched record, which still carries the keys of the last publish. refreshPhotoRecord
// uses it for the three renditions that an export may leave out.
void setOptionalAsset(cloud::Record& record, const char* key, const std::optional<fs::path>& file) {
    // A rendition this export did not write must not stay behind from the last one.
    if (file) record.set(key, assetOf(*file));
    else record.remove(key);
}

}  // namespace

// Pairs sourcePaths[j] with photoRecordNames[j] by position, so both lists have to stay in gallery
// order. Paths are compared as plain strings: the caller passes a standardized path because
// publishToPublicWeb stored them in that form. A photo listed twice gives two targets: with paths
// {a, b, a} and names {r0, r1, r2}, asking for a yields r0 as the cover and r2 as an ordinary
// photo.
std::vector<CloudKitPublishService::PhotoUpdateTarget> CloudKitPublishService::republishTargets(
    const std::vector<PublishedGalleryEntry>& entries, const std::string& path) {
    std::vector<PhotoUpdateTarget> targets;
    for (const auto& entry : entries) {
        // Only galleries that name their photos by path can be paired with Photo records.
        if (entry.kind != PublishedGalleryKind::publicWeb || !entry.sourcePaths) continue;
        const auto& paths = *entry.sourcePaths;
        // The two lists may differ in length, and a path without a record name gives no target:
        // with three paths and two names, a match at j = 2 is passed over. Position 0 is the cover
        // because publishing takes the gallery's cover thumbnail from the first exported photo.
        for (std::size_t j = 0; j < paths.size(); ++j)
            if (paths[j] == path && j < entry.photoRecordNames.size())
                targets.push_back({entry.id, entry.photoRecordNames[j], j == 0, entry.sizeOption});
    }
    return targets;
}

// Makes two hops, from the main thread to a worker and back for the answers. The completion
// receives the number of records updated or an error. If the service is gone when either hop
// begins, the work ends there and the completion is not called.
void CloudKitPublishService::republishPhoto(const fs::path& url, std::function<void(PublishPhase)> progress,
                                            RepublishCompletion completion) {
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    // The gallery list belongs to the main thread: the targets are read there, the work runs
    // on a worker of its own.
    deliverOnMainThread([weak, url, progress = std::move(progress), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        PublishedGalleryStore& store =
            self->dependencies_.galleryStore ? *self->dependencies_.galleryStore : PublishedGalleryStore::shared();
        std::vector<PhotoUpdateTarget> targets =
            republishTargets(store.entries.get(), platform::standardizedPath(url).string());
        // Gives up the strong reference before the work is queued. The worker takes its own from
        // weak, so a republish waiting in the queue does not keep the service alive.
        self.reset();
        platform::DispatchQueue::global()->async([weak, url, targets = std::move(targets), progress, completion] {
            auto self = weak.lock();
            if (!self) return;
            // Wraps the caller's callback so that performRepublish can report from the worker
            // without checking it: calling an empty std::function would throw, while this wrapper
            // just does nothing.
            auto report = [progress](PublishPhase phase) {
                if (progress) deliverOnMainThread([progress, phase] { progress(phase); });
            };
            Result<int, PublishError> outcome = self->performRepublish(url, targets, report);
            deliverOnMainThread([completion, outcome] {
                if (completion) completion(outcome);
            });
        });
    });
}

// Works in two passes: first one export for each distinct size, then one record update for each
// target. An export failure therefore ends the run before any record has been touched. Without
// targets the answer is a successful 0, with no exporter made and no phase reported.
Result<int, PublishError> CloudKitPublishService::performRepublish(const fs::path& url,
                                                                   const std::vector<PhotoUpdateTarget>& targets,
                                                                   const std::function<void(PublishPhase)>& progress) {
    if (targets.empty()) return 0;
    const std::string name = url.filename().string();
    std::shared_ptr<PublishExporter> exporter = dependencies_.makeExporter();
    progress(PublishPhase::exporting());
    std::map<PublishSizeOption, PublishExporter::Output> outputs;
    try {
        for (const auto& target : targets) {
            // Targets of the same size share one export. Three targets, two at original size and
            // one at another size, need two exports and not three.
            if (outputs.count(target.size)) continue;
            const auto results = exportAll(*exporter, {url}, target.size, [](std::size_t, PublishPhase) {});
            // One url goes in, so only the first result matters. The two error alternatives are
            // tested before std::get, which would throw a different exception type that the
            // handler below does not catch.
            if (results.empty()) throw PublishFailure(ServiceError::nothingToPublish());
            if (const auto* e = std::get_if<PublishExporter::ExportError>(&results.front())) throw PublishFailure(*e);
            if (const auto* e = std::get_if<PublishError>(&results.front())) throw PublishFailure(*e);
            outputs.emplace(target.size, std::get<PublishExporter::Output>(results.front()));
        }
    } catch (const PublishFailure& failure) {
        exporter->cleanup();
        return mapError(failure);
    }

    progress(PublishPhase::uploading(0));
    int updated = 0;
    // Keeps the first real failure while the loop goes on to the other galleries. With three
    // targets, one updated, one gone and one failed, the run returns the failure and not 1;
    // without the failed one it returns 1.
    std::optional<PublishFailure> firstError;
    try {
        auto publicDatabase = database(cloud::DatabaseScope::publicScope);
        for (const auto& target : targets) {
            const auto output = outputs.find(target.size);
            if (output == outputs.end()) continue;
            // The inner try belongs to a single gallery, so a failure there does not keep the
            // remaining galleries from being updated. The outer one catches what happens before
            // the loop, when the database itself cannot be had.
            try {
                refreshPhotoRecord(*publicDatabase, target, output->second);
                ++updated;
            } catch (const PublishFailure& failure) {
                // A gallery that was taken offline has no page left to be stale, so it counts
                // neither as updated nor as failed. If this holds for all targets, the run still
                // succeeds, with 0.
                if (PublishErrorMapping::isRecordGone(failure)) {
                    VT_BLOG("🔁 REPUBLISH: " + name + " — the gallery " + target.galleryID +
                            " is no longer online, skipped");
                    continue;
                }
                if (!firstError) firstError = failure;
                VT_BLOG("⚠️ REPUBLISH: " + name + " in " + target.galleryID + " — " +
                        mapError(failure).errorDescription());
            }
        }
    } catch (const PublishFailure& failure) {
        // No container: nothing could be reached at all.
        if (!firstError) firstError = failure;
    }
    // The assets saved above refer to the exporter's output files, so the exporter is cleaned up
    // only after the last save has ended.
    exporter->cleanup();
    // A gallery that still exists and was not updated fails the run, even when another was
    // updated: the photo is stale on that page, and the caller must say so.
    if (firstError) return mapError(*firstError);
    progress(PublishPhase::done());
    return updated;
}

// Fetches the record, changes it and saves it back, so fields not named here keep their server
// values. A failed fetch or save throws to performRepublish, which decides whether it counts as
// gone or as an error.
void CloudKitPublishService::refreshPhotoRecord(const cloud::Database& publicDatabase, const PhotoUpdateTarget& target,
                                                const PublishExporter::Output& output) {
    const cloud::RecordID id(target.photoRecordName, cloud::ZoneID::defaultZone());
    cloud::Record record = fetchWithRetry(publicDatabase, id, "REPUBLISH fetch");
    record.set("thumb", assetOf(output.thumbURL));
    setOptionalAsset(record, "thumb256", output.thumb256URL);
    setOptionalAsset(record, "image1024", output.image1024URL);
    setOptionalAsset(record, "image2048", output.image2048URL);
    // An original-size gallery keeps the photo's own file and its dimensions.
    if (target.size != PublishSizeOption::original) {
        record.set("image", assetOf(output.fileURL));
        record.set("width", output.width);
        record.set("height", output.height);
        record.set("byteSize", output.byteSize);
    }
    saveChangedKeys(publicDatabase, record, "REPUBLISH");
    // Reached only once the Photo record is saved. refreshCover handles its own publish failures,
    // so a cover that could not be saved does not take this photo out of the updated count.
    if (target.isCover) refreshCover(publicDatabase, target, output);
}

// The cover thumbnail is a second copy, held by the Gallery record, whose record name is the
// gallery's id. A PublishFailure is logged and goes no further, because the Photo record already
// has its new renditions by then.
void CloudKitPublishService::refreshCover(const cloud::Database& publicDatabase, const PhotoUpdateTarget& target,
                                          const PublishExporter::Output& output) {
    try {
        const cloud::RecordID id(target.galleryID, cloud::ZoneID::defaultZone());
        cloud::Record gallery = fetchWithRetry(publicDatabase, id, "REPUBLISH fetch cover");
        gallery.set("coverThumb", assetOf(output.thumbURL));
        saveChangedKeys(publicDatabase, gallery, "REPUBLISH cover");
    } catch (const PublishFailure& failure) {
        VT_BLOG("⚠️ REPUBLISH: cover of " + target.galleryID + " not updated — " + mapError(failure).errorDescription());
    }
}

// Each attempt returns its failure instead of throwing it, which leaves the decision to retry to
// the shared runner. An empty answer is treated as unknownItem, the same as a record the server
// does not know.
cloud::Record CloudKitPublishService::fetchWithRetry(const cloud::Database& database, const cloud::RecordID& id,
                                                     const std::string& label) {
    std::optional<cloud::Record> fetched;
    withTransientRetry(label, [&]() -> std::optional<PublishFailure> {
        auto results = database.fetchRecordsBlocking({id});
        if (results.empty()) return PublishFailure(cloud::CloudError(cloud::ErrorCode::unknownItem));
        if (!results.front().result) return PublishFailure(results.front().result.error());
        fetched = results.front().result.value();
        return std::nullopt;
    });
    // Filled only by an attempt that succeeded. This relies on the runner throwing, and not
    // returning, when the last attempt has failed.
    return *fetched;
}

// Asks for a save limited to the changed keys, which suits the callers here: they alter a few
// fields of a record they have just fetched. The request is built anew for each attempt.
void CloudKitPublishService::saveChangedKeys(const cloud::Database& database, const cloud::Record& record,
                                             const std::string& label) {
    withTransientRetry(label, [&]() -> std::optional<PublishFailure> {
        cloud::ModifyRequest request;
        request.recordsToSave = {record};
        request.savePolicy = cloud::SavePolicy::changedKeys;
        request.atomically = true;
        const cloud::ModifyResult answer = database.modifyRecordsBlocking(request);
        // The record's own error is looked at before the error of the whole request, since it says
        // more precisely what went wrong, and callers judge the failure by its code.
        for (const auto& item : answer.saveResults)
            if (item.key == record.recordID() && !item.result) return PublishFailure(item.result.error());
        if (answer.error) return PublishFailure(*answer.error);
        return std::nullopt;
    });
}

void CloudKitPublishService::withTransientRetry(const std::string& label,
                                                const std::function<std::optional<PublishFailure>()>& attempt) {
    // A republish has no run to cancel: an empty stop token never asks.
    withRetries(attempt, {}, "🔁 " + label);
}

}  // namespace vt
