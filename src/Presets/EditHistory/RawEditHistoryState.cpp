// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/EditHistory/RawEditHistoryState.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/Files/FileUtil.h"

namespace vt::RawEditHistory {

namespace {

// Keeps the edit history's process-wide state: the lookup tables, the installed hooks and
// services, and the two serial queues its work runs on. Each lives in a function-local static, so
// it is built once, on first use, whichever thread comes first. The setters replace an entry under
// one mutex and the getters copy it out under the same mutex.
struct Hooks {
    std::mutex mutex;
    AssetIDResolver resolver = sidecarAssetID;
    HistoryChangedHook hook;
    RawEditHistoryServices services;
};

Hooks& hooks() {
    static platform::detail::NoDestructor<Hooks> instance;
    return *instance;
}

}  // namespace

namespace detail {

Tables& tables() {
    static platform::detail::NoDestructor<Tables> instance;
    return *instance;
}

// Returning a copy releases the lock before the caller runs the resolver. The mutex is not
// recursive, so a hook run under it would deadlock as soon as it called a setter or getter here.
AssetIDResolver assetIDResolver() {
    std::lock_guard lock(hooks().mutex);
    return hooks().resolver;
}

HistoryChangedHook historyChangedHook() {
    std::lock_guard lock(hooks().mutex);
    return hooks().hook;
}

RawEditHistoryServices services() {
    std::lock_guard lock(hooks().mutex);
    return hooks().services;
}

std::string imageKey(const URL& image) { return platform::standardizedPath(image).string(); }

}  // namespace detail

const platform::QueuePtr& queue() {
    static platform::detail::NoDestructor<platform::QueuePtr> instance(
        platform::PendingWrites::serialQueue("com.plumbrook.editHistory", platform::QoS::utility));
    return *instance;
}

// Kept apart from queue() so that slow preview renders do not hold up the reverts waiting there.
const platform::QueuePtr& thumbnailQueue() {
    static platform::detail::NoDestructor<platform::QueuePtr> instance(
        platform::DispatchQueue::serial("com.plumbrook.editHistory.thumbs", platform::QoS::utility));
    return *instance;
}

void setAssetIDResolver(AssetIDResolver resolver) {
    std::lock_guard lock(hooks().mutex);
    hooks().resolver = std::move(resolver);
}

void setHistoryChangedHook(HistoryChangedHook hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().hook = std::move(hook);
}

void setServices(RawEditHistoryServices services) {
    std::lock_guard lock(hooks().mutex);
    hooks().services = std::move(services);
}

// True only when all three entries are installed; one empty function is enough for false.
bool hasServices() {
    std::lock_guard lock(hooks().mutex);
    const RawEditHistoryServices& installed = hooks().services;
    return installed.sidecarMetadata && installed.applyDevelop && installed.renderHoverPreview;
}

void resetForTesting() {
    detail::Tables& t = detail::tables();
    {
        std::lock_guard lock(t.assetIDMutex);
        t.assetIDCache.clear();
    }
    {
        std::lock_guard lock(t.rekeyMutex);
        t.rekeyedFolders.clear();
    }
    {
        std::lock_guard lock(t.refreshMutex);
        t.thumbnailRefreshes.clear();
    }
    std::lock_guard lock(hooks().mutex);
    // The resolver goes back to its built-in default, not to empty as the hook and services do.
    hooks().resolver = sidecarAssetID;
    hooks().hook = nullptr;
    hooks().services = {};
}

}  // namespace vt::RawEditHistory
