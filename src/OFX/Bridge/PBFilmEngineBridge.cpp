// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Bridge/PBFilmEngineBridge.h"

#include "OFX/Bridge/PBInProcessFilmEngine.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {

namespace {

// Keeps one replaceable backend behind a mutex and, separately, one in-process engine, which
// engine() returns whatever the slot holds.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<PBFilmEngineBackend> backend;
};

Slot& slot() {
    static platform::detail::NoDestructor<Slot> instance;
    return *instance;
}

}  // namespace

// The returned copy shares ownership, so a caller can go on using its backend after setBackend has
// replaced it.
std::shared_ptr<PBFilmEngineBackend> PBFilmEngineBridge::backend() {
    std::lock_guard lock(slot().mutex);
    return slot().backend;
}

void PBFilmEngineBridge::setBackend(std::shared_ptr<PBFilmEngineBackend> backend) {
    std::shared_ptr<PBFilmEngineBackend> previous;
    {
        std::lock_guard lock(slot().mutex);
        previous = std::exchange(slot().backend, std::move(backend));
    }
    // The previous backend is released outside the lock: its teardown may call back here.
}

PBFilmEngineBackend& PBFilmEngineBridge::engine() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race.
    static platform::detail::NoDestructor<PBInProcessFilmEngine> inProcess;
    return *inProcess;
}

}  // namespace vt
