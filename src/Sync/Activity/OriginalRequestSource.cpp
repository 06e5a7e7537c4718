// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/OriginalRequestSource.h"

#include <mutex>

namespace vt {

namespace {
std::mutex gSourceMutex;
std::shared_ptr<OriginalRequestSource>& installed() {
    static std::shared_ptr<OriginalRequestSource> source;
    return source;
}
}  // namespace

std::shared_ptr<OriginalRequestSource> OriginalRequestSource::shared() {
    std::lock_guard lock(gSourceMutex);
    return installed();
}

void OriginalRequestSource::install(std::shared_ptr<OriginalRequestSource> source) {
    std::lock_guard lock(gSourceMutex);
    installed() = std::move(source);
}

}  // namespace vt
