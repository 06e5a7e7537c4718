// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/PublishActivitySource.h"

#include "Publish/Store/PublishedGalleryStore.h"

#include <mutex>

namespace vt {

namespace {

// Lets readers of uploads and galleries work against one replaceable source. shared() and
// setShared() go through a single static pointer, guarded by this mutex. Each observe() joins the
// subscriptions of its two lists into one for the caller to hold.
std::mutex gSharedMutex;

// Callers hold gSharedMutex, since the reference returned here lets setShared() replace the
// pointer itself. The web source is built on the first call.
std::shared_ptr<PublishActivitySource>& sharedSource() {
    static std::shared_ptr<PublishActivitySource> source = std::make_shared<WebPublishActivitySource>();
    return source;
}

}  // namespace

PublishActivitySource& PublishActivitySource::shared() {
    std::lock_guard lock(gSharedMutex);
    return *sharedSource();
}

void PublishActivitySource::setShared(std::shared_ptr<PublishActivitySource> source) {
    std::lock_guard lock(gSharedMutex);
    // Null brings back a new web source, so the pointer is never empty and shared() can
    // dereference it unchecked.
    sharedSource() = source ? std::move(source) : std::make_shared<WebPublishActivitySource>();
}

platform::Subscription PublishedListsSource::observe(std::function<void()> changed) {
    auto a = std::make_shared<platform::Subscription>(rows.subscribe([changed](const auto&) { changed(); }));
    auto b = std::make_shared<platform::Subscription>(entries.subscribe([changed](const auto&) { changed(); }));
    // The lambda shares ownership of both inner subscriptions, so they outlive this call and are
    // reset together.
    return platform::Subscription([a, b] {
        a->reset();
        b->reset();
    });
}

std::vector<PublishUploadRow> WebPublishActivitySource::uploadRows() const {
    return WebPublishActivity::shared().rows.get();
}

std::vector<PublishedGalleryEntry> WebPublishActivitySource::galleries() const {
    return PublishedGalleryStore::shared().entries.get();
}

// A change to both lists calls `changed` once for each.
platform::Subscription WebPublishActivitySource::observe(std::function<void()> changed) {
    auto& activity = WebPublishActivity::shared();
    auto a = std::make_shared<platform::Subscription>(activity.rows.subscribe([changed](const auto&) { changed(); }));
    auto b = std::make_shared<platform::Subscription>(
        PublishedGalleryStore::shared().entries.subscribe([changed](const auto&) { changed(); }));
    return platform::Subscription([a, b] {
        a->reset();
        b->reset();
    });
}

}  // namespace vt
