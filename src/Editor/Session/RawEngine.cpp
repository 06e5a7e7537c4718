// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEngine.h"

namespace vt {

const platform::QueuePtr& rawEditXMPQueue(RawEngine engine) {
    static const platform::QueuePtr own = platform::DispatchQueue::serial("plumbrook.rawedit.xmp");
    static const platform::QueuePtr apple = platform::DispatchQueue::serial("plumbrook.rawedit.apple.xmp");
    return engine == RawEngine::apple ? apple : own;
}

}  // namespace vt
