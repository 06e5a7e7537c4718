// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/OriginalRequestSource.h"

#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

// Gives access to one process-wide slot for the source. The slot is a function-local static, made
// on first use, so callers reach it whatever the start-up order, and observers of installed() see
// a later install().
std::shared_ptr<OriginalRequestSource> OriginalRequestSource::shared() { return installed().get(); }

void OriginalRequestSource::install(std::shared_ptr<OriginalRequestSource> source) { installed().set(std::move(source)); }

platform::Published<std::shared_ptr<OriginalRequestSource>>& OriginalRequestSource::installed() {
    static platform::detail::NoDestructor<platform::Published<std::shared_ptr<OriginalRequestSource>>> source;
    return *source;
}

}  // namespace vt
