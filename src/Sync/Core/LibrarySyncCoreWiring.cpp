// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Store/SyncStore.h"

namespace fs = std::filesystem;

namespace vt {

// Connects a new library sync core to the objects around it, in both directions. Received records
// pass from the bootstrap to the applier, while changes to a photo's edit history reach the core
// as work for its outbox. The applier has to exist before create takes the context, and the disk
// is watched only once the callbacks and hooks are installed. The callbacks set here hold weak
// pointers, so they extend the life of neither the core nor the applier.
std::shared_ptr<LibrarySyncCore> LibrarySyncCore::build(LibrarySyncContext context) {
    if (!context.applier) context.applier = std::make_shared<XMPSyncApplier>(context.store);
    auto core = create(std::move(context));
    core->installEngineCallbacks();
    core->wireDownstream();
    core->installEditHistoryHooks();
    core->startWatchingDisk();
    return core;
}

void LibrarySyncCore::wireDownstream() {
    const std::shared_ptr<XMPSyncApplier>& applier = context_.applier;
    if (!applier) return;
    SyncEngineController& engine = *context_.controller;
    engine.downstream = applier;
    // A handler that is already set stays; only an empty slot is filled.
    if (!engine.onSharedZoneRemoved)
        engine.onSharedZoneRemoved = [weak = std::weak_ptr<XMPSyncApplier>(applier)](const cloud::ZoneID& zone) {
            if (auto target = weak.lock()) target->applyDeletedSharedZone(zone);
        };

    std::shared_ptr<LibraryBootstrap> bootstrap = context_.bootstrap ? context_.bootstrap : LibraryBootstrap::shared();
    // Only a bootstrap that came with the context is handed to the engine, but the delivery
    // callback goes on whichever one is used, the shared one included.
    if (context_.bootstrap) engine.setBootstrap(bootstrap);
    bootstrap->setDeliver([weak = std::weak_ptr<XMPSyncApplier>(applier)](const std::vector<cloud::Record>& records,
                                                                           cloud::DatabaseScope scope) {
        if (auto target = weak.lock()) target->apply(records, scope);
    });

    applier->onNeedsUpload = [weak = weak_from_this()](const UUID& id) {
        hopToWork(weak, id, [](LibrarySyncCore& core, const UUID& id) { core.enqueueAndPump(id); });
    };
}

void LibrarySyncCore::installEditHistoryHooks() {
    const std::weak_ptr<LibrarySyncCore> weak = weak_from_this();
    RawEditHistory::setAssetIDResolver([weak](const fs::path& image) -> std::optional<UUID> {
        auto core = weak.lock();
        if (!core) return std::nullopt;
        return core->resolveAssetID(image);
    });
    RawEditHistory::setHistoryChangedHook([weak](const UUID& id) {
        hopToWork(weak, id, [](LibrarySyncCore& core, const UUID& id) { core.queueHistoryUpload(id); });
    });
}

std::optional<UUID> LibrarySyncCore::resolveAssetID(const fs::path& imageURL) const {
    // For a file inside the shared mirror the mirror lookup has the last word: without a lookup
    // the answer is nothing, and the row search below is not tried.
    if (context_.isInsideSharedMirror && context_.isInsideSharedMirror(imageURL))
        return context_.assetIDForMirroredFile ? context_.assetIDForMirroredFile(imageURL) : std::nullopt;
    auto row = rowForFile(imageURL);
    if (!row) return std::nullopt;
    return row->assetID;
}

void LibrarySyncCore::queueHistoryUpload(const UUID& assetID) {
    auto row = context_.store->asset(assetID);
    // The first test covers a store error, the second a photo without a row. Both cases go on to
    // the shared-history callback.
    if (row && *row) {
        noteHistoryChanged(assetID);
        pumpOutbox();
        return;
    }
    if (context_.noteSharedHistoryChanged) context_.noteSharedHistoryChanged(assetID);
}

}  // namespace vt
