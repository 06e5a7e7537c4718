// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Sync/RecordZoneChangeBatch.h"
#include "Cloud/Sync/SyncEngineEvent.h"

#include <optional>

namespace vt::cloud {

class SyncEngine;

// What a sync engine asks of the app. Every call comes on the engine's own serial queue,
// one at a time; the engine holds its delegate weakly.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    virtual void handleEvent(const SyncEngineEvent& event, SyncEngine& engine) = 0;
    // The next record changes to send, or nothing when there are none (left) in the
    // context's scope. RecordZoneChangeBatch::make builds one from the pending changes.
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                            SyncEngine& engine) = 0;
    // The options of a fetch; by default the ones the engine proposes.
    virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext& context, SyncEngine&) {
        return context.options;
    }
};

}  // namespace vt::cloud
