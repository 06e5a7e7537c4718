// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/PBFilmEngineLiveInstances.h"

#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

namespace {
// Holds the process-wide set of host callbacks, whose functions are empty until installed, so
// callers test each one before use. Installing assigns to the same object, so references already
// handed out see the new set.
PBFilmEngineLiveInstances& installed() {
    static platform::detail::NoDestructor<PBFilmEngineLiveInstances> instances;
    return *instances;
}
}  // namespace

void pbSetFilmEngineLiveInstances(PBFilmEngineLiveInstances instances) { installed() = std::move(instances); }

const PBFilmEngineLiveInstances& pbFilmEngineLiveInstances() { return installed(); }

}  // namespace vt
