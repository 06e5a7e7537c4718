// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/OFXHostLock.h"

#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

std::recursive_mutex& ofxHostLock() {
    // Never destroyed: a render on a background queue may still hold it at exit.
    static platform::detail::NoDestructor<std::recursive_mutex> mutex;
    return *mutex;
}

}  // namespace vt
