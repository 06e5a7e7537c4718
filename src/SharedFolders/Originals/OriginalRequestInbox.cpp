// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Originals/OriginalRequestInbox.h"

#include <algorithm>

namespace vt {

// Holds the requests that wait for an answer and shows them to the activity tab as rows. publish
// replaces both together; approve and deny get rows back and look up the full requests by id, so a
// row whose request has since left the list is ignored. Without onApprove or onDeny installed, the
// matching button does nothing.
std::shared_ptr<OriginalRequestInbox> OriginalRequestInbox::shared() {
    static const std::shared_ptr<OriginalRequestInbox> inbox = std::make_shared<OriginalRequestInbox>();
    return inbox;
}

void OriginalRequestInbox::publish(std::vector<PendingOriginalRequest> requests) {
    // A stable sort keeps equal times in the order they came. Sorting precedes the comparison, so
    // the same requests in another order of distinct times count as unchanged.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const auto& a, const auto& b) { return a.requestedAt > b.requestedAt; });
    if (requests == requests_) return;
    requests_ = std::move(requests);
    std::vector<OriginalRequestRow> rows;
    rows.reserve(requests_.size());
    for (const auto& request : requests_)
        rows.push_back({request.id(), request.assetID, request.fileName, request.requesterName, request.folderName});
    pending.set(std::move(rows));
}

void OriginalRequestInbox::approve(const std::vector<OriginalRequestRow>& rows) {
    std::vector<PendingOriginalRequest> chosen;
    for (const auto& row : rows) {
        auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.id() == row.id; });
        if (it != requests_.end()) chosen.push_back(*it);
    }
    if (onApprove && !chosen.empty()) onApprove(chosen);
}

void OriginalRequestInbox::deny(const OriginalRequestRow& row) {
    auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.id() == row.id; });
    if (it == requests_.end() || !onDeny) return;
    const PendingOriginalRequest chosen = *it;  // the list may change under the call
    onDeny(chosen);
}

void OriginalRequestInbox::insertBusy(const UUID& assetID) {
    auto set = busyAssetIDs.get();
    // The set is a copy; it is assigned back just when the insertion changed it, as in removeBusy.
    if (set.insert(assetID).second) busyAssetIDs.set(std::move(set));
}

void OriginalRequestInbox::removeBusy(const UUID& assetID) {
    auto set = busyAssetIDs.get();
    if (set.erase(assetID)) busyAssetIDs.set(std::move(set));
}

}  // namespace vt
