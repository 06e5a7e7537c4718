// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Sync/Activity/SyncActivityValues.h"
#include "Sync/Manager/LibrarySyncStatus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::syncactivity {

enum class Dot { green, orange, red, grey };

struct DotText {
    Dot dot = Dot::grey;
    std::string text;
    bool operator==(const DotText&) const = default;
};

// The status row: its dot and text; the uploading text counts the tab's own outbox read.
DotText statusLine(const LibrarySyncStatus& status, std::int64_t pendingPhotoCount);
// The account row for a raw account status (1 available).
DotText accountLine(int accountStatus);
// "HH:mm" in the local time zone, or "—" without a date.
std::string clockText(const std::optional<Date>& date);

// The lines of the outbox list under the head's row: entries 2 to 151, and the closing
// "…and N more" when entries are left over.
struct PendingListLines {
    std::vector<SyncPendingEntry> lines;
    std::optional<std::string> more;
};
PendingListLines pendingListLines(const std::vector<SyncPendingEntry>& list);
inline constexpr std::size_t kPendingListLines = 150;

std::string queueCountUnit(std::int64_t count);
std::string sentOfTotalText(std::int64_t total);
// The bytes still to upload (never below zero) and the "→ total ≈ …" text.
std::string toUploadBytesText(const StorageEstimate& storage);
std::string totalBytesText(const StorageEstimate& storage);
// The note under the upload section.
inline constexpr const char* kUploadNote = "thumbnails and sidecars — originals only on request";
std::string deltaFolderTimeText(const SyncLastDelta& delta);

// This photo's rows: label and dotted text; empty while its state is not yet known.
struct PhotoRow {
    std::string label;
    DotText value;
    bool operator==(const PhotoRow&) const = default;
};
std::vector<PhotoRow> photoStateRows(const std::optional<SyncPhotoState>& state);

// Requested originals.
std::string requestCountText(std::size_t count);
// The requester's name trimmed, or "un partecipante" when there is none.
std::string requesterDisplayName(const std::optional<std::string>& name);
std::string requesterLine(const std::optional<std::string>& name, const std::string& folder);
// The confirmation before approving every shown request.
std::string approveAllQuestion(std::size_t count);
inline constexpr const char* kApproveAllInformative = "Their originals will be uploaded to the people who asked.";

}  // namespace vt::syncactivity
