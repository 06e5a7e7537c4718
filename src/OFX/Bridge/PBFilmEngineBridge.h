// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBackend.h"

#include <memory>

namespace vt {

// Where film-engine calls go. The backend slot is the seam an engine in a separate process
// would register itself in; this build has none (the extension switch is off), so the slot
// stays empty and `engine()` is always the in-process host.
class PBFilmEngineBridge {
public:
    PBFilmEngineBridge() = delete;

    // Read and replaced under the bridge's own lock, from any thread.
    static std::shared_ptr<PBFilmEngineBackend> backend();
    static void setBackend(std::shared_ptr<PBFilmEngineBackend> backend);

    static constexpr bool extensionEngineBuild() { return false; }
    static constexpr bool shouldOfferEngineDownload() { return false; }

    // The engine every film-engine call of the program goes to.
    static PBFilmEngineBackend& engine();
};

}  // namespace vt
