// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Originals/PendingOriginalRequest.h"
#include "Sync/Activity/OriginalRequestSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace vt {

// The requests that wait for the owner's approval, as the iCloud activity tab lists them.
// Changed on the main queue only.
class OriginalRequestInbox final : public OriginalRequestSource {
public:
    static std::shared_ptr<OriginalRequestInbox> shared();

    // Newest first; assigned only when the list differs.
    void publish(std::vector<PendingOriginalRequest> requests);
    const std::vector<PendingOriginalRequest>& requests() const { return requests_; }

    // The activity tab's buttons; the exchange installs where they go.
    void approve(const std::vector<OriginalRequestRow>& rows) override;
    void deny(const OriginalRequestRow& row) override;
    std::function<void(const std::vector<PendingOriginalRequest>&)> onApprove;
    std::function<void(const PendingOriginalRequest&)> onDeny;

    void insertBusy(const UUID& assetID);
    void removeBusy(const UUID& assetID);

private:
    std::vector<PendingOriginalRequest> requests_;
};

}  // namespace vt
