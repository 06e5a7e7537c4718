// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vt::cloud {

class Record;

// The numeric error codes callers branch on.
enum class ErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    assetFileNotFound = 16,
    operationCancelled = 20,
    changeTokenExpired = 21,
    batchRequestFailed = 22,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    alreadyShared = 30,
    participantMayNeedVerification = 33,
};

struct CloudError {
    int code = 0;
    std::string description;
    std::optional<double> retryAfterSeconds;
    // The record as the server holds it (serverRecordChanged).
    std::shared_ptr<const Record> serverRecord;
    // Per-item errors of a partialFailure, keyed by the item's description
    // (record name or zone name).
    std::map<std::string, CloudError> partialErrors;

    CloudError() = default;
    CloudError(ErrorCode c, std::string text = {}) : code(static_cast<int>(c)), description(std::move(text)) {}
    CloudError(int c, std::string text = {}) : code(c), description(std::move(text)) {}

    bool is(ErrorCode c) const { return code == static_cast<int>(c); }
    // "<name of the code> (<code>): <description>"
    std::string text() const;
    // What a user reads: the description, or text() when there is none.
    std::string shownText() const { return description.empty() ? text() : description; }
};

}  // namespace vt::cloud
