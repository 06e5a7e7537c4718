// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/OpenEditors/RawEditorRegistry.h"

#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace vt {
namespace {

using URL = std::filesystem::path;

// Tracks open editors and owed grid refreshes in two collections behind one mutex. Paths are
// standardized before they are stored or looked up, so different spellings of a path meet in one
// entry. A held refresh waits in the map until closing an editor moves it out under the lock and
// passes it to the main queue, where it reaches the cache through CacheInvalidationHook. Opening
// the image again or dropping the refresh discards it instead.
struct Registry {
    std::mutex rawEditorRegistryLock;  // not re-entrant: no operation calls another under it
    std::set<std::string> openRawEditorPaths;
    // Keyed by standardized path, with the path as the caller gave it as the value. Three holds
    // for one image leave one entry, hence one refresh.
    std::map<std::string, URL> heldBackGridRefreshes;
};

Registry& registry() {
    static platform::detail::NoDestructor<Registry> instance;
    return *instance;
}

std::string standardized(const URL& image) { return platform::standardizedPath(image).string(); }

// Identifies the sidecar an image would write to; images with equal results here share their
// develop settings file.
std::string sidecarPath(const URL& image) {
    return platform::standardizedPath(XMPWriter::sidecarURLForWriting(image)).string();
}

}  // namespace

void noteRawEditorOpened(const URL& image) {
    const std::string path = standardized(image);
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    r.openRawEditorPaths.insert(path);
    // A refresh still owed from before this opening is discarded; only holds made from now on are
    // redeemed at close.
    r.heldBackGridRefreshes.erase(path);
}

void noteRawEditorClosed(const URL& image) {
    const std::string path = standardized(image);
    const std::string closedSidecar = sidecarPath(image);
    std::vector<URL> refreshes;
    {
        Registry& r = registry();
        std::lock_guard guard(r.rawEditorRegistryLock);
        r.openRawEditorPaths.erase(path);
        // Taking the image's own entry out first puts it at the front and keeps the loop below
        // from collecting it a second time.
        if (auto own = r.heldBackGridRefreshes.find(path); own != r.heldBackGridRefreshes.end()) {
            refreshes.push_back(own->second);
            r.heldBackGridRefreshes.erase(own);
        }
        for (auto it = r.heldBackGridRefreshes.begin(); it != r.heldBackGridRefreshes.end();) {
            // Say A, B and C are held and A and B share a sidecar: closing A yields A, then B, and
            // leaves C waiting. This applies even if B itself is still open.
            if (sidecarPath(it->second) == closedSidecar) {
                refreshes.push_back(it->second);
                // Erasing invalidates the iterator, so the loop continues from the one erase
                // returns and advances by hand only in the other branch.
                it = r.heldBackGridRefreshes.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (refreshes.empty()) return;
    // Handed over only after the lock is released, because the invalidation closure could call
    // back into this registry and would block on the mutex.
    platform::onMain([refreshes = std::move(refreshes)] { redeemHeldBackGridRefreshes(refreshes); });
}

bool isOpenInRawEditor(const URL& image) {
    const std::string target = sidecarPath(image);
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    // The set holds image paths, not sidecar paths, so each open image's sidecar is worked out on
    // every call; the cost grows with the number of open editors.
    for (const std::string& open : r.openRawEditorPaths)
        if (sidecarPath(URL(open)) == target) return true;
    return false;
}

bool isImageOpenInRawEditor(const URL& image) {
    const std::string path = standardized(image);
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    return r.openRawEditorPaths.count(path) != 0;
}

void holdBackGridRefresh(const URL& image) {
    const std::string path = standardized(image);
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    r.heldBackGridRefreshes[path] = image;
}

void dropHeldBackGridRefresh(const URL& image) {
    const std::string path = standardized(image);
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    r.heldBackGridRefreshes.erase(path);
}

void redeemHeldBackGridRefreshes(const std::vector<URL>& images) {
    for (const URL& image : images) {
        VT_BLOG("🧾 grid refresh redeemed for " + image.filename().string() + " (editor closed)");
        // Passed as a develop change that did not come from the monitor.
        CacheInvalidationHook::invalidateCache(image, true, false);
    }
}

void resetRawEditorRegistryForTesting() {
    Registry& r = registry();
    std::lock_guard guard(r.rawEditorRegistryLock);
    r.openRawEditorPaths.clear();
    r.heldBackGridRefreshes.clear();
}

}  // namespace vt
