// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// One undoable gesture over sidecars. The browser undo implements it: it derives the photo's
// sidecar files itself and snapshots them on the first report. Implementations guard their
// own state, since reports may come from several threads.
class SidecarUndoTransaction {
public:
    virtual ~SidecarUndoTransaction() = default;
    // The photo's sidecar is about to be written or deleted inside this transaction.
    virtual void record(const std::filesystem::path& imageURL) = 0;
    // The gesture is over: what was recorded becomes one undo step. Must not throw.
    virtual void finish() = 0;
};

}  // namespace vt
