// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"

#include <new>

namespace vt::detail {

// Runs the body of a suite function so that no exception crosses into the plug-in: an
// allocation failure becomes the memory status, anything else a plain failure.
template <class Body>
OfxStatus ofxGuarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace vt::detail
