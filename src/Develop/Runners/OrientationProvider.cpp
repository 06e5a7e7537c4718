// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/OrientationProvider.h"

namespace vt {

namespace {

// Holds one process-wide callback in a function-local static, built on first use. The setter
// replaces it, and the lookup turns a missing path, a missing callback or an out-of-range answer
// into 1.
PBOrientationProvider& installedProvider() {
    static PBOrientationProvider provider;
    return provider;
}

}  // namespace

void pbSetOrientationProvider(PBOrientationProvider provider) {
    installedProvider() = std::move(provider);
}

bool pbHasOrientationProvider() {
    return bool(installedProvider());
}

int pbOrientationForPath(const std::string* path) {
    const PBOrientationProvider& provider = installedProvider();
    if (!path || !provider) return 1;
    const int orientation = provider(*path);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace vt
