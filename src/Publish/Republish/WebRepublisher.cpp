// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Republish/WebRepublisher.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Publish/Store/PhotoIdentityOf.h"
#include "Publish/WebPublishActivity.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cassert>

namespace vt {

namespace fs = std::filesystem;

// Waits until a photo's develop changes settle, then sends it up again if it still belongs to a
// public web gallery. noteDevelopChanged() numbers a wait in debounce_, enqueue() moves the
// settled photo to queue_, and pump(), process() and finish() take the queue one photo at a time
// under running_. Membership is tested at each stage because the gallery list can change between
// them. This state is used on the main thread without a lock; identity lookups hop to a background
// queue and return before touching it.
WebRepublisher::WebRepublisher(CreationKey, Services services) : services_(std::move(services)) {}

std::shared_ptr<WebRepublisher> WebRepublisher::make(Services services) {
    // Shared ownership is required: the methods call weak_from_this() so that pending callbacks do
    // not keep the republisher alive.
    return std::make_shared<WebRepublisher>(CreationKey(), std::move(services));
}

WebRepublisher& WebRepublisher::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<WebRepublisher>> instance(make({}));
    return **instance;
}

PublishedGalleryStore& WebRepublisher::store() const {
    return services_.store ? *services_.store : PublishedGalleryStore::shared();
}

WebPublishActivity& WebRepublisher::activity() const {
    return services_.activity ? *services_.activity : WebPublishActivity::shared();
}

WebRepublisher::Identity WebRepublisher::identityOf(const URL& url) const {
    return photoIdentityOf(url, services_.assetID);
}

bool WebRepublisher::isMember(const Identity& identity) const {
    return store().webPublishedPhotos().matches(identity.path, identity.assetID, identity.name);
}

void WebRepublisher::withIdentity(const URL& url, std::function<void(const Identity&)> then) {
    std::weak_ptr<WebRepublisher> weak = weak_from_this();
    // The asset ID may ask the library sync's resolver: not on the main thread.
    platform::DispatchQueue::global(platform::QoS::utility)->async([weak, url, then = std::move(then)] {
        auto self = weak.lock();
        if (!self) return;
        Identity identity = self->identityOf(url);
        // Released before the hop, so the worker's temporary ownership does not outlast the
        // lookup. If the republisher is gone by then, the continuation is not called.
        self.reset();
        platform::onMain([weak, identity = std::move(identity), then] {
            if (weak.lock()) then(identity);
        });
    });
}

void WebRepublisher::noteDevelopChanged(const URL& url) {
    const std::string path = platform::standardizedPath(url).string();
    // A newer wait supersedes the one stored under the path.
    const std::uint64_t wait = nextWait_++;
    // Changes at 0 s and 3 s get, say, waits 1 and 2: the callbacks of wait 1 find 2 here and
    // stop, and the photo is queued about 5 s after the second lookup returns.
    debounce_[path] = wait;
    std::weak_ptr<WebRepublisher> weak = weak_from_this();
    withIdentity(url, [weak, url, path, wait](const Identity& identity) {
        auto self = weak.lock();
        const auto current = [&] {
            auto it = self->debounce_.find(path);
            return it != self->debounce_.end() && it->second == wait;
        };
        // The order matters: current() dereferences self.
        if (!self || !current()) return;
        if (!self->isMember(identity)) {
            // Without this the photo would count as waiting although no timer follows.
            self->debounce_.erase(path);
            return;
        }
        platform::onMainAfter(settleDelay, [weak, url, identity, wait] {
            if (auto self = weak.lock()) self->enqueue(url, identity, wait);
        });
    });
}

void WebRepublisher::enqueue(const URL& url, const Identity& identity, std::uint64_t wait) {
    // The entry was stored under the standardized path of the URL, so identity.path must have the
    // same spelling to find it.
    auto it = debounce_.find(identity.path);
    if (it == debounce_.end() || it->second != wait) return;  // a later change restarted the wait
    debounce_.erase(it);
    if (!isMember(identity)) return;
    // One queued entry covers later changes too. The photo being sent is no longer in queue_, so a
    // change during its upload queues it again.
    const bool alreadyQueued = std::any_of(queue_.begin(), queue_.end(), [&](const URL& queued) {
        return platform::standardizedPath(queued).string() == identity.path;
    });
    if (alreadyQueued) return;
    queue_.push_back(url);
    pump();
}

void WebRepublisher::pump() {
    if (running_ || queue_.empty()) return;
    const URL url = queue_.front();
    queue_.pop_front();
    // Set before the asynchronous lookup, so another pump() cannot start a second photo meanwhile.
    // Each way out of process() and finish() has to clear it and pump again.
    running_ = true;
    std::weak_ptr<WebRepublisher> weak = weak_from_this();
    withIdentity(url, [weak, url](const Identity& identity) {
        if (auto self = weak.lock()) self->process(url, identity);
    });
}

void WebRepublisher::process(const URL& url, const Identity& identity) {
    if (!isMember(identity)) {
        running_ = false;
        pump();
        return;
    }
    activity().begin({url});
    VT_BLOG("🔁 republish: " + url.filename().string() + " — develop changed, sending it up again");
    std::weak_ptr<WebRepublisher> weak = weak_from_this();
    Progress progress = [weak, url](PublishPhase phase) {
        assert(platform::MainQueue::isMainThread());
        if (auto self = weak.lock()) self->activity().update(url, phase);
    };
    // The queue moves on only through this completion, so the service must call it on success and
    // on failure alike.
    Completion completion = [weak, url](Result<int, PublishError> result) {
        assert(platform::MainQueue::isMainThread());
        if (auto self = weak.lock()) self->finish(url, result);
    };
    if (services_.republishPhoto) {
        services_.republishPhoto(url, std::move(progress), std::move(completion));
    } else {
        CloudKitPublishService::shared().republishPhoto(url, std::move(progress), std::move(completion));
    }
}

void WebRepublisher::finish(const URL& url, const Result<int, PublishError>& result) {
    // The value is the number of galleries updated; 0 still ends the activity as a success. A
    // failed photo is not queued again until its next develop change.
    if (result) activity().end({url});
    else activity().endFailed({url}, result.error().errorDescription());
    const std::string name = url.filename().string();
    if (!result) {
        VT_BLOG("⚠️ republish failed for " + name + ": " + result.error().errorDescription());
        if (services_.beep) services_.beep();
    } else if (*result == 0) {
        VT_BLOG("🔁 republish: " + name + " is no longer online, nothing to do");
    } else {
        VT_BLOG("🔁 republish: " + name + " → " + std::to_string(*result) + " galleries updated");
    }
    running_ = false;
    pump();
}

bool WebRepublisher::isWaiting(const URL& url) const {
    // True during the lookup and the settle delay, false once the photo is queued.
    return debounce_.count(platform::standardizedPath(url).string()) > 0;
}

std::vector<WebRepublisher::URL> WebRepublisher::queued() const { return {queue_.begin(), queue_.end()}; }

}  // namespace vt
