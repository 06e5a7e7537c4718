// SPDX-License-Identifier: GPL-3.0-or-later
// The record runner of the publishing service and the chunked upload of Photo records.
#include "Publish/Service/CloudKitPublishService.h"

#include "Publish/Service/PublishErrorMapping.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vt {

// The attempt runs at most four times: once, and again after each of three pauses. With the
// default pause of 2 s, a lasting network error is thrown after about 6 s of waiting.
void CloudKitPublishService::withRetries(const std::function<std::optional<PublishFailure>()>& attempt,
                                         const std::stop_token& stop, const std::string& logPrefix) {
    for (int retry = 0;; ++retry) {
        checkCancelled(stop);
        std::optional<PublishFailure> failure = attempt();
        if (!failure) return;
        // A cancellation during the attempt takes precedence over the error the attempt returned,
        // which may be no more than its consequence.
        checkCancelled(stop);
        if (retry == maximumRetries) throw *failure;
        const PublishError mapped = mapError(*failure);
        // Only errors that mapError files under network are tried again; others are thrown at
        // once, unmapped, so callers can still look at the original cloud error.
        if (mapped.kind != PublishError::Kind::network) throw *failure;
        double delay = defaultRetryDelay;
        // A negative wait is no wait the server asked for: the usual pause applies.
        if (mapped.retryAfter && *mapped.retryAfter >= 0) {
            // A requested wait of 30 s is still observed, while 31 s ends the retries at once with
            // the server's error.
            if (*mapped.retryAfter > longestRetryDelay) throw *failure;
            delay = *mapped.retryAfter;
        }
        VT_BLOG(logPrefix + ": transient error, trying again in " + std::to_string(std::lround(delay)) + "s (attempt " +
                std::to_string(retry + 1) + "/" + std::to_string(maximumRetries) + ")");
        // A sleep that returns false was cut short, and the run ends as cancelled instead of
        // making another attempt.
        if (!dependencies_.sleeper->sleep(platform::Duration(delay), stop)) throw PublishFailure(TaskCancellation{});
    }
}

CloudKitPublishService::ModifyResult CloudKitPublishService::runModify(const cloud::Database& database,
                                                                       const std::vector<cloud::Record>& saving,
                                                                       const std::vector<cloud::RecordID>& deleting,
                                                                       const RecordProgress& perRecordProgress,
                                                                       const std::stop_token& stop) {
    // The stand-in cloud reports no upload fractions, so there is nothing to hand on.
    (void)perRecordProgress;
    // Filled only by an attempt that succeeded. withRetries either returns after such an attempt
    // or throws, so a partial result can't reach the caller.
    ModifyResult result;
    withRetries(
        [&]() -> std::optional<PublishFailure> {
            auto attempt = makeModifyOperation(database, saving, deleting, stop);
            if (!attempt) return attempt.error();
            result = std::move(*attempt);
            return std::nullopt;
        },
        stop);
    return result;
}

Result<CloudKitPublishService::ModifyResult, PublishFailure> CloudKitPublishService::makeModifyOperation(
    const cloud::Database& database, const std::vector<cloud::Record>& saving,
    const std::vector<cloud::RecordID>& deleting, const std::stop_token& stop) {
    cloud::ModifyRequest request;
    request.recordsToSave = saving;
    request.recordIDsToDelete = deleting;
    // allKeys writes the records whatever version the server holds, so a retry after a lost answer
    // isn't refused as a conflict with its own first try.
    request.savePolicy = cloud::SavePolicy::allKeys;
    // Within a custom zone the request takes effect as a whole or not at all.
    request.atomically = true;
    request.cancel = std::make_shared<std::atomic<bool>>(false);

    const std::uint64_t run = currentRunToken(stop);
    {
        std::lock_guard guard(lock_);
        // The flag is listed before the blocking call so that other threads can reach it
        // meanwhile; lock_ isn't held during the call itself.
        inFlightOperations_.push_back({run, request.cancel});
    }
    cloud::ModifyResult answer = database.modifyRecordsBlocking(request);
    {
        std::lock_guard guard(lock_);
        // Matched by the flag, which is unique to this request; the run number isn't, since all
        // requests outside a run share 0.
        std::erase_if(inFlightOperations_, [&](const InFlightOperation& op) { return op.cancel == request.cancel; });
    }

    ModifyResult accumulated;
    for (const auto& item : answer.saveResults) {
        if (!item.result) continue;
        accumulated.savedRecords.push_back(item.result.value());
        accumulated.completedIDs.push_back(item.key);
    }
    // A record that is already gone counts as deleted, so repeating a deletion that partly went
    // through still completes.
    for (const auto& item : answer.deleteResults)
        if (item.result || item.result.error().is(cloud::ErrorCode::unknownItem)) accumulated.completedIDs.push_back(item.key);

    // When records were being saved, any error for the request discards what was gathered above,
    // and the caller sees only the failure.
    if (answer.error) {
        const PublishFailure failure(*answer.error);
        if (!saving.empty() || !PublishErrorMapping::isRecordGone(failure)) return failure;
        // A pure deletion that failed only because the records were already gone is done.
        return ModifyResult{{}, deleting};
    }
    return accumulated;
}

std::vector<std::string> CloudKitPublishService::uploadPhotoRecords(const cloud::Database& database,
                                                                    const std::vector<cloud::Record>& records,
                                                                    const std::map<std::string, std::size_t>& indexByName,
                                                                    const Progress& progress, bool isPublic,
                                                                    const std::stop_token& stop) {
    std::vector<std::string> savedNames;
    // Photos are known to the caller by their index, to the server by record name. A name missing
    // from the map is passed over silently.
    auto report = [&](const std::string& name, const PublishPhase& phase) {
        auto it = indexByName.find(name);
        if (it != indexByName.end() && progress) progress(it->second, phase);
    };
    std::size_t chunk = firstChunkSize;
    std::size_t start = 0;
    // With 12 records and a refusal at record 5, the slices are 0–5, then 5–7, 7–9, 9–11 and
    // 11–12: start stays where it was and the smaller size is kept for the rest.
    while (start < records.size()) {
        checkCancelled(stop);
        const std::size_t end = std::min(start + chunk, records.size());
        const std::vector<cloud::Record> slice(records.begin() + start, records.begin() + end);
        try {
            ModifyResult result = runModify(
                database, slice, {},
                [&](const cloud::Record& record, double fraction) {
                    report(record.recordID().recordName, PublishPhase::uploading(std::clamp(fraction, 0.0, 1.0)));
                },
                stop);
            for (const auto& id : result.completedIDs) {
                savedNames.push_back(id.recordName);
                if (isPublic) {
                    // Noted slice by slice, so that records confirmed before a later failure are
                    // known to the rollback. A share needs no such list, as its records go with
                    // the zone. The lock ends before report calls the caller's code.
                    std::lock_guard guard(lock_);
                    savedPublicRecordIDs_.push_back(id);
                }
                report(id.recordName, PublishPhase::done());
            }
            start = end;
        } catch (const PublishFailure& failure) {
            const auto* cloud = failure.cloudError();
            // The local pointer doesn't hide the namespace of the same name: before "::" only
            // namespaces, types and the like are looked up.
            if (cloud && cloud->is(cloud::ErrorCode::limitExceeded) && chunk > 1) {
                chunk /= 2;
                VT_BLOG(std::string(isPublic ? "🌐 PUBLISH WEB" : "📡 PUBLISH") + ": limitExceeded → chunk cut to " +
                        std::to_string(chunk));
                continue;
            }
            const std::string text = mapError(failure).errorDescription();
            // Every photo of the slice is marked as failed, with its own error text if the failure
            // holds one and the general text otherwise. Photos of earlier slices have already been
            // reported as done; the rethrow leaves the rollback to the run.
            for (const auto& record : slice)
                report(record.recordID().recordName,
                       PublishPhase::failed(PublishErrorMapping::itemErrorText(record.recordID(), failure).value_or(text)));
            throw;
        }
    }
    return savedNames;
}

}  // namespace vt
