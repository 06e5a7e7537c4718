// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/CloudKitPublishService.h"

#include "Cloud/Values/Share.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Dispatch/WorkerPool.h"
#include "Publish/Service/GalleryTitle.h"
#include "Publish/Service/MainThreadDelivery.h"
#include "Publish/Service/PublishErrorMapping.h"
#include "Sync/Engine/LibraryContainer.h"
#include "Utils/Logging/Log.h"

#include <fstream>
#include <future>
#include <iterator>

namespace vt {

namespace fs = std::filesystem;
using cloud::AccountStatus;

namespace {

// Runs publications one at a time on a background queue and undoes their cloud records when they
// fail. publish() takes the slot publishTask_ under lock_ and hands the request to runTask(),
// which runs the flow for the destination, rolls back on an exception, frees the slot and then
// reports on the main thread. The steps throw PublishFailure, which runTask() turns into the
// caller's PublishError. cancel() only raises signals, which the steps notice through
// checkCancelled(). lock_ guards the state shared between the run and its callers, and is released
// before cloud requests and exporter calls.
void onMainThread(std::function<void()> work) { deliverOnMainThread(std::move(work)); }

// The account states that let a run go on; the others as the error they stand for.
std::optional<PublishError> accountProblem(AccountStatus status) {
    switch (status) {
        case AccountStatus::available: return std::nullopt;
        // A restricted account is reported like a missing one; a status outside these three counts
        // as a network problem.
        case AccountStatus::restricted:
        case AccountStatus::noAccount: return PublishError::notSignedIn();
        default: return PublishError::network();
    }
}

std::optional<Bytes> readWholeFile(const fs::path& file) {
    // A file that cannot be opened gives nullopt, while an empty file gives empty bytes.
    // saveShare() then simply goes without a thumbnail.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// MARK: - creation

CloudKitPublishService::CloudKitPublishService(CreationKey, Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    // Defaults are filled in once here, so later code calls makeExporter without testing it. The
    // factory gives each run an exporter of its own, which can be cancelled and cleaned up
    // separately.
    if (!dependencies_.makeExporter) dependencies_.makeExporter = [] { return std::make_shared<PublishExporter>(); };
    if (!dependencies_.sleeper) dependencies_.sleeper = std::make_shared<ThreadSleeper>();
}

std::shared_ptr<CloudKitPublishService> CloudKitPublishService::create(Dependencies dependencies) {
    // The asynchronous methods use weak_from_this(), which works only when a shared_ptr owns the
    // service.
    return std::make_shared<CloudKitPublishService>(CreationKey(), std::move(dependencies));
}

CloudKitPublishService& CloudKitPublishService::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<CloudKitPublishService>> instance([] {
        Dependencies dependencies;
        dependencies.container = entitledCloudContainer();
        return create(std::move(dependencies));
    }());
    return **instance;
}

Date CloudKitPublishService::now() const {
    return dependencies_.clock ? dependencies_.clock->now() : platform::Clock::current().now();
}

std::string CloudKitPublishService::galleryTitle(const std::string& title) { return GalleryTitle::galleryTitle(title); }

PublishError CloudKitPublishService::mapError(const PublishFailure& failure) {
    return PublishErrorMapping::mapError(failure);
}

cloud::CloudResult<AccountStatus> CloudKitPublishService::accountStatus() const {
    // The injected answer comes first, so it also works when no container is set.
    if (dependencies_.accountStatus) return dependencies_.accountStatus();
    // A build without the iCloud entitlement has no container: nobody is signed in to it.
    if (!dependencies_.container) return AccountStatus::noAccount;
    return dependencies_.container->accountStatus();
}

void CloudKitPublishService::requireAccount() const {
    auto status = accountStatus();
    // A failed status query keeps its cloud error for mapError(), while a status that was obtained
    // but does not allow publishing becomes the matching PublishError.
    if (!status) throw PublishFailure(status.error());
    if (auto problem = accountProblem(*status)) throw PublishFailure(*problem);
}

fs::path CloudKitPublishService::temporaryDirectory() const {
    if (!dependencies_.temporaryDirectory.empty()) return dependencies_.temporaryDirectory;
    // The error_code overload does not throw, so a missing temporary directory ends in the
    // fallback.
    std::error_code ec;
    fs::path directory = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : directory;
}

std::shared_ptr<cloud::Database> CloudKitPublishService::database(cloud::DatabaseScope scope) const {
    // Throws instead of returning null, so callers can use the result directly; they must be ready
    // to catch PublishFailure.
    if (!dependencies_.container) throw PublishFailure(PublishError::notSignedIn());
    return dependencies_.container->database(scope);
}

// MARK: - account

void CloudKitPublishService::checkAccount(AccountCompletion completion) {
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    // The status query may block, so it runs off the calling thread. If the service is gone before
    // the work starts, the completion is not called.
    platform::DispatchQueue::global()->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        // Starts as success; only a failed query or an unsuitable status replaces it.
        Result<void, PublishError> result;
        auto status = self->accountStatus();
        if (!status) result = mapError(PublishFailure(status.error()));
        else if (auto problem = accountProblem(*status)) result = *problem;
        onMainThread([completion, result] {
            if (completion) completion(result);
        });
    });
}

// MARK: - the publishing slot

bool CloudKitPublishService::isPublishing() const {
    std::lock_guard guard(lock_);
    // Stays true through the rollback of a failed run, because finishRun() empties the slot only
    // afterwards.
    return publishTask_.has_value();
}

void CloudKitPublishService::publish(std::string title, std::vector<fs::path> urls, PublishSizeOption size,
                                     PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                                     Completion completion) {
    std::uint64_t token = 0;
    std::stop_token stop;
    {
        std::unique_lock guard(lock_);
        if (publishTask_) {
            // Unlocked before the completion is handed over, so a completion that calls back into
            // the service does not meet a lock held here.
            guard.unlock();
            onMainThread([completion] {
                if (completion) completion(PublishError::underlying(ServiceError::busy().errorDescription()));
            });
            return;
        }
        // cancel() sets this flag even when nothing is running. Without the reset, a cancel made
        // while idle would stop the next run at its first checkCancelled().
        cancelRequested_ = false;
        savedZoneID_.reset();
        savedPublicRecordIDs_.clear();
        if (urls.empty()) {
            guard.unlock();
            onMainThread([completion] {
                if (completion) completion(PublishError::underlying(ServiceError::nothingToPublish().errorDescription()));
            });
            return;
        }
        // The slot is taken in the same hold of the lock as the busy test, before the task
        // exists: a second caller cannot slip in between, and a task that ends at once cannot
        // leave a task stored after it.
        token = nextRunToken_++;
        publishTask_ = Run{token, std::stop_source()};
        // Shares its stop state with the source in the slot, so a request_stop() from cancel()
        // reaches the task. currentRunToken() also recognises the run by it.
        stop = publishTask_->stop.get_token();
    }
    Request request{std::move(title), std::move(urls), size, linkAccess, destination, std::move(progress),
                    std::move(completion)};
    std::weak_ptr<CloudKitPublishService> weak = weak_from_this();
    // The queued task does not keep the service alive; if the service is destroyed first, the
    // request is dropped and its completion not called.
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([weak, request = std::move(request), token, stop] {
        if (auto self = weak.lock()) self->runTask(request, token, stop);
    });
}

void CloudKitPublishService::runTask(const Request& request, std::uint64_t token, const std::stop_token& stop) {
    // The flows report from background threads; this wrapper takes each report to the main thread
    // and tolerates an unset callback.
    Progress progress = [report = request.progress](std::size_t index, PublishPhase phase) {
        if (report) onMainThread([report, index, phase] { report(index, phase); });
    };
    // A placeholder, as the result must hold something before the flow assigns its entry or the
    // handler its error.
    Result<PublishedGalleryEntry, PublishError> outcome = PublishError::cancelled();
    try {
        // Each destination is a flow of its own; both produce the entry or throw.
        switch (request.destination) {
            case PublishDestination::iCloudShare:
                outcome = publishToShare(request.title, request.urls, request.size, request.linkAccess, progress, stop);
                break;
            case PublishDestination::publicWeb:
                outcome = publishToPublicWeb(request.title, request.urls, request.size, progress, stop);
                break;
        }
    } catch (...) {
        PublishError mapped = PublishError::underlying("Publishing failed.");
        try {
            // Rethrows the exception being handled so the clauses below can sort it by type.
            // Anything that is not a std::exception or PublishFailure keeps the general text set
            // above.
            throw;
        } catch (const PublishFailure& failure) {
            mapped = mapError(failure);
        } catch (const std::exception& other) {
            mapped = PublishError::underlying(other.what());
        } catch (...) {
        }
        const std::string reason = mapped.errorDescription();
        // Both rollbacks run whatever the destination, and each returns at once if nothing was
        // recorded. They must come before finishRun(), which clears the recorded IDs; while they
        // run the slot stays taken, so a new publish() cannot clear them either.
        rollbackZone(reason);
        rollbackPublicRecords(reason);
        outcome = mapped;
    }
    // The slot is freed before the completion is posted, so a completion may start the next
    // publication without being told the service is busy.
    finishRun(token);
    onMainThread([completion = request.completion, outcome] {
        if (completion) completion(outcome);
    });
}

std::shared_ptr<PublishExporter> CloudKitPublishService::resetState(std::uint64_t token) {
    // The caller must hold lock_. A token that no longer matches the slot leaves the state alone,
    // so a late finish cannot wipe a newer run.
    if (!publishTask_ || publishTask_->token != token) return nullptr;
    std::shared_ptr<PublishExporter> exporter = std::move(exporter_);
    exporter_.reset();
    publishTask_.reset();
    // Requests registered under another number, such as 0 for work outside a run, stay in the
    // list.
    std::erase_if(inFlightOperations_, [token](const InFlightOperation& op) { return op.run == token; });
    savedZoneID_.reset();
    savedPublicRecordIDs_.clear();
    cancelRequested_ = false;
    return exporter;
}

void CloudKitPublishService::finishRun(std::uint64_t token) {
    std::shared_ptr<PublishExporter> exporter;
    {
        std::lock_guard guard(lock_);
        exporter = resetState(token);
    }
    // Cleaned up after the lock is released, so slow file work would not hold up isPublishing() or
    // cancel().
    if (exporter) exporter->cleanup();
}

std::uint64_t CloudKitPublishService::currentRunToken(const std::stop_token& stop) const {
    std::lock_guard guard(lock_);
    // Stop tokens compare equal when they share one stop state. A default token, or one from an
    // earlier run, therefore gives 0, the number cancel() leaves alone.
    if (publishTask_ && stop.stop_possible() && publishTask_->stop.get_token() == stop) return publishTask_->token;
    return 0;
}

// MARK: - cancel

void CloudKitPublishService::checkCancelled(const std::stop_token& stop) const {
    if (stop.stop_requested()) throw PublishFailure(PublishError::cancelled());
    // Outside a run (unpublish, link access, invitations) the publishing cancel is not meant
    // for the caller.
    if (!stop.stop_possible()) return;
    bool requested;
    {
        std::lock_guard guard(lock_);
        // cancel() sets this flag before it signals the exporter, the requests and the stop
        // source, so a run checking in between already sees it.
        requested = cancelRequested_;
    }
    // The stop token is asked again because a request may have arrived while this thread waited
    // for the lock.
    if (requested || stop.stop_requested()) throw PublishFailure(PublishError::cancelled());
}

void CloudKitPublishService::cancel() {
    std::optional<std::stop_source> task;
    std::vector<cloud::CancelFlag> operations;
    std::shared_ptr<PublishExporter> exporter;
    {
        std::lock_guard guard(lock_);
        cancelRequested_ = true;
        // The copy shares the stop state of the run, so it remains usable after the lock is
        // released even if the run ends and empties the slot.
        if (publishTask_) task = publishTask_->stop;
        // Only the run's own requests: an unpublish beside it goes on.
        for (const auto& op : inFlightOperations_)
            if (op.run != 0) operations.push_back(op.cancel);
        exporter = exporter_;
    }
    // Nothing to signal. The flag set above stays until the next publish() clears it.
    if (!task && operations.empty()) return;
    VT_BLOG("📡 PUBLISH: cancelling asked for");
    // The signals are sent without the lock: request_stop() runs registered stop callbacks on this
    // thread, and one that needed lock_ would deadlock. cancel() does not wait; the run ends later
    // through its own checks and rollback.
    if (exporter) exporter->cancel();
    for (const auto& flag : operations) flag->store(true);
    if (task) task->request_stop();
}

// MARK: - export

std::vector<CloudKitPublishService::ExportedPhoto> CloudKitPublishService::exportPhotos(
    const std::vector<fs::path>& urls, PublishSizeOption size, const Progress& progress, const std::stop_token& stop) {
    // Tested before the export, so no photos are rendered for an account that cannot publish.
    requireAccount();
    checkCancelled(stop);

    std::shared_ptr<PublishExporter> exporter = dependencies_.makeExporter();
    {
        std::lock_guard guard(lock_);
        // Stored before the blocking export begins, so cancel() can reach the exporter from
        // another thread.
        exporter_ = exporter;
    }
    const auto results = exportAll(*exporter, urls, size, progress);
    // Catches a cancel that came before exporter_ was stored or during the batch, and does so
    // before the results are read, so stopped photos are not reported as failed ones.
    checkCancelled(stop);

    std::vector<ExportedPhoto> exported;
    std::optional<PublishFailure> firstError;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (const auto* output = std::get_if<PublishExporter::Output>(&results[i])) {
            // The original index is kept because failures leave gaps: if the second of three
            // photos fails, the list holds indices 0 and 2, and later progress still names the
            // right photo.
            exported.emplace_back(i, *output);
            continue;
        }
        if (progress) progress(i, PublishPhase::failed(PublishExporter::errorDescription(results[i])));
        // Only the first error is kept, to be thrown if no photo succeeds. A result without an
        // output holds either an ExportError or a PublishError.
        if (!firstError) {
            if (const auto* e = std::get_if<PublishExporter::ExportError>(&results[i])) firstError.emplace(*e);
            else firstError.emplace(std::get<PublishError>(results[i]));
        }
    }
    // One exported photo is enough to go on; the failed ones have been reported through progress.
    if (!exported.empty()) return exported;
    if (firstError) throw *firstError;
    throw PublishFailure(ServiceError::nothingToPublish());
}

std::vector<PublishExporter::Result> CloudKitPublishService::exportAll(PublishExporter& exporter,
                                                                       const std::vector<fs::path>& urls,
                                                                       PublishSizeOption size,
                                                                       const Progress& photoProgress) {
    // A promise can only be moved, so it sits in a shared_ptr that a copyable callback can hold.
    // That also keeps it alive until the batch answers.
    auto done = std::make_shared<std::promise<std::vector<PublishExporter::Result>>>();
    auto finished = done->get_future();
    exporter.exportBatch(
        urls, size,
        [photoProgress](std::size_t index, PublishExporter::ItemProgress event) {
            // Only the start of a photo is passed on; failures are reported by exportPhotos() once
            // the whole batch is back.
            if (event.kind == PublishExporter::ItemProgress::Kind::started && photoProgress)
                photoProgress(index, PublishPhase::exporting());
        },
        [done](std::vector<PublishExporter::Result> results) { done->set_value(std::move(results)); });
    // The batch answers on the main queue; let the pool run other work meanwhile.
    platform::detail::BlockingScope blocking;
    // Must not be reached on the main thread: the answer arrives on the main queue, which this
    // wait would block for good. The callback has to come exactly once, since a promise accepts a
    // single value.
    return finished.get();
}

// MARK: - zone and share

void CloudKitPublishService::createZone(const cloud::ZoneID& zone, const std::stop_token& stop) {
    checkCancelled(stop);
    auto results = database(cloud::DatabaseScope::privateScope)->saveZonesBlocking({cloud::RecordZone(zone)});
    // Each zone has its own result, so a failure shows here and not as an error of the whole call.
    for (const auto& item : results)
        if (!item.result) throw PublishFailure(item.result.error());
}

std::string CloudKitPublishService::saveShare(const cloud::ZoneID& zone, const std::string& title,
                                              PublishLinkAccess access, const std::optional<fs::path>& cover,
                                              const std::stop_token& stop) {
    checkCancelled(stop);
    cloud::Share share;
    // The fixed record name makes this the share of the whole zone, so it covers the records in
    // the zone without listing them.
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, zone);
    share.title = title;
    if (cover)
        if (auto bytes = readWholeFile(*cover)) share.thumbnailImageData = std::move(*bytes);
    // With invitedOnly the link alone grants nothing; otherwise anyone holding the link can read,
    // but not write.
    share.publicPermission = access == PublishLinkAccess::invitedOnly ? cloud::ShareParticipant::Permission::none
                                                                      : cloud::ShareParticipant::Permission::readOnly;
    auto privateDatabase = database(cloud::DatabaseScope::privateScope);
    cloud::Share saved;
    try {
        // A share is saved on its own in this cloud, through the same retrying runner.
        withRetries(
            [&]() -> std::optional<PublishFailure> {
                // A failure is returned, not thrown, so withRetries() can decide whether to try
                // again; nullopt means success. The saved share leaves through the captured
                // variable.
                auto result = privateDatabase->saveShareBlocking(share);
                if (!result) return PublishFailure(result.error());
                saved = std::move(*result);
                return std::nullopt;
            },
            stop);
    } catch (const PublishFailure& failure) {
        VT_BLOG("⚠️ PUBLISH: the share of the zone " + zone.zoneName + " was not saved — " + failure.fullDescription());
        throw;
    }
    // The link is what the caller needs, so a saved share without one counts as a failure; within
    // a run the exception then leads to the rollback.
    if (saved.url.empty()) throw PublishFailure(ServiceError::shareWithoutURL());
    return saved.url;
}

// MARK: - rollback

void CloudKitPublishService::rollbackZone(const std::string& reason) {
    std::optional<cloud::ZoneID> zone;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock so the deletion, a blocking request, runs without it.
        zone = savedZoneID_;
    }
    if (!zone) return;
    VT_BLOG("↩️ PUBLISH: rollback — deleting the zone " + zone->zoneName + " (" + reason + ")");
    try {
        auto results = database(cloud::DatabaseScope::privateScope)->deleteZonesBlocking({*zone});
        for (const auto& item : results)
            if (!item.result) throw PublishFailure(item.result.error());
    } catch (const PublishFailure& failure) {
        // Logged and not passed on: runTask() still has to roll back the public records, free the
        // slot and report the original error.
        VT_BLOG("⚠️ PUBLISH: rollback incomplete — " + failure.localizedDescription());
    }
}

void CloudKitPublishService::rollbackPublicRecords(const std::string& reason) {
    std::vector<cloud::RecordID> ids;
    {
        std::lock_guard guard(lock_);
        ids = savedPublicRecordIDs_;
    }
    if (ids.empty()) return;
    VT_BLOG("↩️ PUBLISH WEB: rollback — deleting " + std::to_string(ids.size()) + " records from the public database (" + reason + ")");
    // Records whose deletion failed stay online: counted, with the first reason, for the log.
    std::size_t left = 0;
    std::optional<cloud::CloudError> firstReason;
    try {
        auto publicDatabase = database(cloud::DatabaseScope::publicScope);
        // Deletes in slices to bound each request. With a slice size of 200, for example, 450
        // records would go as 0–199, 200–399 and 400–449, the last end being capped by min().
        for (std::size_t start = 0; start < ids.size(); start += rollbackSliceSize) {
            cloud::ModifyRequest request;
            request.recordIDsToDelete.assign(ids.begin() + start,
                                             ids.begin() + std::min(ids.size(), start + rollbackSliceSize));
            request.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
            request.atomically = true;
            auto result = publicDatabase->modifyRecordsBlocking(request);
            // A request that fails as a whole stops the rollback; per-record failures do not, but
            // each record that is not already gone is still online.
            if (result.error && !result.error->is(cloud::ErrorCode::partialFailure)) throw PublishFailure(*result.error);
            for (const auto& item : result.deleteResults) {
                // A record the server does not know is already gone, which is what the rollback
                // wants, so it is not counted as left.
                if (item.result || item.result.error().is(cloud::ErrorCode::unknownItem)) continue;
                // If three records fail with batchRequestFailed, a specific error and
                // batchRequestFailed, left becomes 3 and firstReason moves from the batch error to
                // the specific one and stays there.
                ++left;
                // In an atomic request the records that did nothing wrong fail with the batch:
                // the reason worth telling is the one record that made it fail.
                if (!firstReason || (firstReason->is(cloud::ErrorCode::batchRequestFailed) &&
                                     !item.result.error().is(cloud::ErrorCode::batchRequestFailed)))
                    firstReason = item.result.error();
            }
        }
    } catch (const PublishFailure& failure) {
        // Slices after the failing request are not tried, so no count is logged here: left would
        // cover only the slices already answered.
        VT_BLOG("⚠️ PUBLISH WEB: rollback incomplete — " + failure.localizedDescription());
        return;
    }
    // firstReason is set whenever left is raised, so dereferencing it below is valid.
    if (left > 0)
        VT_BLOG("⚠️ PUBLISH WEB: rollback incomplete — " + std::to_string(left) + " records stay in the public database: " +
                PublishFailure(*firstReason).localizedDescription());
}

// MARK: - test hooks

std::optional<cloud::ZoneID> CloudKitPublishService::savedZoneIDForTesting() const {
    std::lock_guard guard(lock_);
    return savedZoneID_;
}

void CloudKitPublishService::setSavedPublicRecordIDsForTesting(std::vector<cloud::RecordID> ids) {
    std::lock_guard guard(lock_);
    // Replaces the list the rollback reads; a following publish() that finds the slot free clears
    // it again.
    savedPublicRecordIDs_ = std::move(ids);
}

}  // namespace vt
