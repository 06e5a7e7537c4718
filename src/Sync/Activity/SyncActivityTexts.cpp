// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/SyncActivityTexts.h"

#include "Platform/Foundation/ByteCountFormatter.h"

#include <algorithm>
#include <ctime>

namespace vt::syncactivity {

using Kind = LibrarySyncStatus::Kind;

DotText statusLine(const LibrarySyncStatus& status, std::int64_t pendingPhotoCount) {
    switch (status.kind) {
        case Kind::scanning: return {Dot::orange, "Scanning"};
        case Kind::uploading:
            return {Dot::orange, "Uploading · " + (pendingPhotoCount == 1 ? std::string("1 photo")
                                                                         : std::to_string(pendingPhotoCount) + " photos")};
        case Kind::error: return {Dot::red, "Error: " + status.text};
        case Kind::idle: return {Dot::green, "Idle"};
        case Kind::paused: return {Dot::grey, "Paused"};
        case Kind::disabled: return {Dot::grey, "Sync off"};
    }
    // Reached only by a kind outside the listed ones, and gives the default grey dot with empty
    // text. With no default case in the switch, a compiler can warn when a new kind is not
    // handled.
    return {};
}

DotText accountLine(int accountStatus) {
    // Only the value 1 counts as available; every other status, whatever its reason, shows the red
    // line.
    if (accountStatus == 1) return {Dot::green, "Cloud store available"};
    return {Dot::red, "Cloud store unavailable"};
}

std::string clockText(const std::optional<Date>& date) {
    if (!date) return "—";
    const std::time_t t = std::chrono::system_clock::to_time_t(*date);
    std::tm local{};
    // localtime_r writes into the caller's own struct, whereas localtime returns a buffer shared
    // between callers.
    localtime_r(&t, &local);
    // "HH:MM" takes 5 characters and a terminator, so 8 bytes are enough.
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}

PendingListLines pendingListLines(const std::vector<SyncPendingEntry>& list) {
    PendingListLines out;
    if (list.size() < 2) return out;
    // Index 0 is the head, shown in its own row, so the end lies one past the line limit. With 200
    // entries, end is 151, the lines are indexes 1 to 150, and 200 - 151 leaves "…and 49 more".
    // With exactly 151 entries everything fits and `more` stays unset. A list of one has only the
    // head and returned above.
    const std::size_t end = std::min(list.size(), kPendingListLines + 1);
    out.lines.assign(list.begin() + 1, list.begin() + std::ptrdiff_t(end));
    if (list.size() > kPendingListLines + 1)
        out.more = "…and " + std::to_string(list.size() - (kPendingListLines + 1)) + " more";
    return out;
}

std::string queueCountUnit(std::int64_t count) { return count == 1 ? "photo to upload" : "photos to upload"; }

std::string sentOfTotalText(std::int64_t total) { return "of " + std::to_string(total) + " in the cloud store"; }

std::string toUploadBytesText(const StorageEstimate& storage) {
    // The estimate of what is already stored can exceed the prediction; the clamp then shows zero
    // bytes instead of a negative size.
    return platform::fileStyleByteCount(std::max<std::int64_t>(0, storage.predictedCloudBytes - storage.estimatedCloudBytes));
}

std::string totalBytesText(const StorageEstimate& storage) {
    return "→ total ≈ " + platform::fileStyleByteCount(storage.predictedCloudBytes);
}

std::string deltaFolderTimeText(const SyncLastDelta& delta) { return delta.folder + " · " + clockText(delta.date); }

// Three outcomes: no state gives no rows, a photo the store does not know gives one row with an
// empty label, and a known photo gives exactly two rows, metadata first.
std::vector<PhotoRow> photoStateRows(const std::optional<SyncPhotoState>& state) {
    if (!state) return {};
    if (!state->known) return {{"", {Dot::grey, "not (yet) in the library database"}}};
    const auto row = [](const char* label, bool pending) {
        return PhotoRow{label, pending ? DotText{Dot::orange, "queued"} : DotText{Dot::green, "synced"}};
    };
    return {row("metadata", state->metaPending), row("proxy", state->proxyPending)};
}

std::string requestCountText(std::size_t count) {
    if (count == 1) return "1 pending request";
    return std::to_string(count) + " pending requests";
}

std::string requesterDisplayName(const std::optional<std::string>& name) {
    if (!name) return "a participant";
    // Spelled out instead of using std::isspace, so the result does not depend on the locale and
    // bytes of multi-byte UTF-8 letters are never trimmed.
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    auto begin = name->begin();
    auto end = name->end();
    while (begin != end && isSpace(*begin)) ++begin;
    while (end != begin && isSpace(*(end - 1))) --end;
    // A name of nothing but blanks ends with both iterators meeting and gets the same fallback as
    // a missing one; "  Ann " becomes "Ann".
    if (begin == end) return "a participant";
    return std::string(begin, end);
}

std::string requesterLine(const std::optional<std::string>& name, const std::string& folder) {
    return requesterDisplayName(name) + " · “" + folder + "”";
}

std::string approveAllQuestion(std::size_t count) {
    return count == 1 ? std::string("Approve 1 request?") : "Approve " + std::to_string(count) + " requests?";
}

}  // namespace vt::syncactivity
