// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTHistoryVersion.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

class AssetRenderPipeline;
class LibraryBootstrap;
class LibraryScanner;
class MultiResolutionCache;
class SyncEngineController;
class SyncStore;
class XMPSyncApplier;

// What the library sync core works with. The sync manager builds the process-wide one;
// tests build their own over a store, a scanner and a pipeline in a folder of theirs.
struct LibrarySyncContext {
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<LibraryScanner> scanner;
    std::shared_ptr<AssetRenderPipeline> pipeline;
    // Its staging table is the one the core stages record values in.
    std::shared_ptr<SyncEngineController> controller;
    // Null: the process clock.
    std::shared_ptr<platform::Clock> clock;
    // Library sync switched on (the sync manager's answer); unset counts as off.
    std::function<bool()> isSyncEnabled;
    // The user paused uploads ("VTLibrarySyncPaused"); unset counts as not paused.
    std::function<bool()> isPaused;
    // One log line; unset goes to the buffered log.
    std::function<void(std::string)> log;
    // The edit-history versions of a photo that travel to the cloud; unset means none.
    std::function<std::vector<VTHistoryVersion>(const UUID&)> versionsForSync;
    // The name folder records give this computer; unset reads the host's own.
    std::function<std::string()> deviceName;

    // --- Wiring (LibrarySyncCore::build) ---
    // Receives what the engines fetch; build() makes one over the store when unset.
    std::shared_ptr<XMPSyncApplier> applier;
    // The first-sync hold whose released records go to the applier; unset is the shared one.
    std::shared_ptr<LibraryBootstrap> bootstrap;
    // Local copies of shared folders and of the user's other devices' folders; unset means
    // there are none.
    std::function<bool(const std::filesystem::path&)> isInsideSharedMirror;
    std::function<std::optional<UUID>(const std::filesystem::path&)> assetIDForMirroredFile;
    // A history version of a photo this store has no row of (it lives in such a copy).
    std::function<void(const UUID&)> noteSharedHistoryChanged;
    // Pushes a locally edited sidecar of such a copy back to its owner; unset does nothing.
    std::function<void(const std::filesystem::path&)> noteSidecarChanged;
    // Recomposes a folder's favourite preview, not forced; unset asks the shared store.
    std::function<void(const std::filesystem::path&)> refreshFavoritePreview;
    // Where the favourite previews and their indexes lie; unset: the favourite store's own.
    std::optional<std::filesystem::path> favoritePreviewDirectory;
    // The thumbnail cache whose level files the storage estimate measures; null: the shared one.
    const MultiResolutionCache* thumbnailCache = nullptr;
    // Holds the one-time backfill flags; null: the standard defaults.
    platform::UserDefaults* defaults = nullptr;
};

}  // namespace vt
