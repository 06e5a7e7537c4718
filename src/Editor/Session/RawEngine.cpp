// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEngine.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/PendingWrites.h"

namespace vt {

const platform::QueuePtr& rawEditXMPQueue(RawEngine engine) {
    // Develop settings the user saved: a quit waits for them. Never destroyed: an exit()
    // finishes their writes after static objects have begun to go.
    static platform::detail::NoDestructor<platform::QueuePtr> own(
        platform::PendingWrites::serialQueue("plumbrook.rawedit.xmp", platform::QoS::defaultQoS));
    static platform::detail::NoDestructor<platform::QueuePtr> apple(
        platform::PendingWrites::serialQueue("plumbrook.rawedit.apple.xmp", platform::QoS::defaultQoS));
    return engine == RawEngine::apple ? *apple : *own;
}

}  // namespace vt
