// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/PublishErrorMapping.h"

namespace vt::PublishErrorMapping {

using cloud::CloudError;
using cloud::ErrorCode;

namespace {

// Reduces the errors of a publishing step to the PublishError users see, and answers questions
// about single records in a cloud error. A partial failure is unwrapped to one of its item errors,
// which is mapped in turn; codes without a case of their own keep their text as an underlying
// error. The network group carries along the retry delay the cloud error holds.
PublishError mapCloudError(const CloudError& error) {
    switch (error.code) {
        case static_cast<int>(ErrorCode::partialFailure):
            if (auto item = firstPartialError(error)) return mapCloudError(*item);
            return PublishError::underlying(PublishFailure(error).localizedDescription());
        case static_cast<int>(ErrorCode::networkUnavailable):
        case static_cast<int>(ErrorCode::networkFailure):
        case static_cast<int>(ErrorCode::serviceUnavailable):
        case static_cast<int>(ErrorCode::requestRateLimited):
        case static_cast<int>(ErrorCode::zoneBusy):
            return PublishError::network(error.retryAfterSeconds);
        case static_cast<int>(ErrorCode::notAuthenticated): return PublishError::notSignedIn();
        case static_cast<int>(ErrorCode::operationCancelled): return PublishError::cancelled();
        case static_cast<int>(ErrorCode::quotaExceeded): return PublishError::quotaExceeded();
        default: return PublishError::underlying(PublishFailure(error).localizedDescription());
    }
}

}  // namespace

PublishError mapError(const PublishFailure& failure) {
    // An error that is already a PublishError passes through unchanged, so mapping a second time
    // does no harm.
    if (const auto* publish = failure.as<PublishError>()) return *publish;
    if (failure.as<TaskCancellation>()) return PublishError::cancelled();
    if (const auto* cloud = failure.cloudError()) return mapCloudError(*cloud);
    // Service and export errors end here, reduced to their text.
    return PublishError::underlying(failure.localizedDescription());
}

std::optional<CloudError> firstPartialError(const CloudError& error) {
    const CloudError* last = nullptr;
    // Bound by reference, so the pointer kept in last refers to the element in the error itself
    // and outlives the loop.
    for (const auto& [name, item] : error.partialErrors) {
        if (!item.is(ErrorCode::batchRequestFailed)) return item;
        last = &item;
    }
    if (last) return *last;
    return std::nullopt;
}

std::optional<std::string> itemErrorText(const cloud::RecordID& id, const PublishFailure& failure) {
    const auto* cloud = failure.cloudError();
    if (!cloud) return std::nullopt;
    auto it = cloud->partialErrors.find(id.recordName);
    // A batch failure only says that the item went down with its batch, so it counts as no error
    // of its own.
    if (it == cloud->partialErrors.end() || it->second.is(ErrorCode::batchRequestFailed)) return std::nullopt;
    return mapError(it->second).errorDescription();
}

bool isRecordGone(const PublishFailure& failure) {
    const auto* cloud = failure.cloudError();
    if (!cloud) return false;
    if (cloud->is(ErrorCode::unknownItem)) return true;
    // Without the check for an empty map, the loop below would find nothing to object to and
    // report the record as gone.
    if (!cloud->is(ErrorCode::partialFailure) || cloud->partialErrors.empty()) return false;
    for (const auto& [name, item] : cloud->partialErrors)
        if (!item.is(ErrorCode::unknownItem)) return false;
    return true;
}

}  // namespace vt::PublishErrorMapping
