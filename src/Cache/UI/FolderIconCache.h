// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FolderIcons/FolderIconKind.h"
#include "Cache/FolderIcons/WellKnownFolders.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

class QIcon;

namespace vt {

// The icons that folder tiles of the thumbnail grid show while, or instead of, a folder
// preview: the icon theme's folder icons, rasterised once at 512 × 512 and shared by every
// folder of the same kind. Rendered icons are kept for the life of the process.
class FolderIconCache {
public:
    using Kind = FolderIconKind;
    // Receives the icon, or nothing when it could not be rendered.
    using Completion = std::function<void(const std::optional<QImage>&)>;

    static constexpr int iconSize = 512;

    static FolderIconCache& shared();
    // Reads the well-known folders from the environment once, here.
    FolderIconCache();
    FolderIconCache(const FolderIconCache&) = delete;
    FolderIconCache& operator=(const FolderIconCache&) = delete;

    // Delivers the icon of the folder's kind: at once on the calling thread when it is
    // already rendered, otherwise on the main thread once rendered. Callable from any thread.
    void icon(const std::filesystem::path& folder, Completion completion);

    Kind kindForFolder(const std::filesystem::path& folder) const;
    const WellKnownFolderTable& wellKnown() const { return wellKnown_; }

    // Main thread only: renders the kind's icon unless an earlier request did, stores it and
    // delivers it.
    void renderIcon(const Kind& kind, const std::filesystem::path& folder, Completion completion);

    // Draws the whole icon into a 512 × 512 sRGB bitmap with premultiplied alpha; nothing
    // when the bitmap cannot be made.
    static std::optional<QImage> rasterizeIcon(const QIcon& icon);

private:
    std::optional<QImage> storedIcon(const Kind& kind);

    std::mutex lock_;
    std::map<Kind, QImage> icons_;  // guarded by lock_
    const WellKnownFolderTable wellKnown_;
};

}  // namespace vt
