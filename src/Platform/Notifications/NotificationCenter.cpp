// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Notifications/NotificationCenter.h"

#include <atomic>
#include <utility>

namespace vt::platform {

namespace {

// Delivers named notifications to registered observers. Registering appends a shared Observer to a
// list guarded by a mutex; posting copies the matching entries under that lock, then calls them
// after releasing it, directly or through the observer's queue. Targets and queued blocks share
// ownership, so an Observer can outlive its place in the list; removal and the centre's destructor
// therefore clear its alive flag, which is read before a handler runs. ScopedObservation ties one
// registration to an object's lifetime and keeps a plain pointer, so the centre has to outlive it.
struct Observer {
    std::uint64_t id = 0;
    std::string name;
    const void* object = nullptr;
    QueuePtr queue;
    NotificationCenter::Handler handler;
    // Cleared by removeObserver; checked right before every delivery, so that a queued
    // delivery that has not started yet never reaches a removed observer.
    std::atomic<bool> alive{true};

    bool matches(const Notification& n) const {
        // Both tests must pass: an observer with an empty name and a sender gets whatever that
        // sender posts, but nothing posted with a null object.
        if (!name.empty() && name != n.name) return false;
        return object == nullptr || object == n.object;
    }
};

}  // namespace

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;  // registration order
    // Starts at 1 because a token with id 0 converts to false and removeObserver ignores it.
    std::uint64_t nextID = 1;
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}

NotificationCenter::~NotificationCenter() {
    // Queued deliveries hold their observer, not the centre: stop them from running.
    std::lock_guard lock(impl_->mutex);
    for (auto& o : impl_->observers) o->alive = false;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never torn down: queues and timers may still post while the process exits.
    static NotificationCenter* center = std::make_unique<NotificationCenter>().release();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, QueuePtr queue, Handler handler,
                                              const void* object) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->queue = std::move(queue);
    observer->handler = std::move(handler);
    std::lock_guard lock(impl_->mutex);
    observer->id = impl_->nextID++;
    impl_->observers.push_back(observer);
    return ObserverToken{observer->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token) return;
    std::shared_ptr<Observer> removed;
    {
        std::lock_guard lock(impl_->mutex);
        auto& list = impl_->observers;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)->id == token.id) {
                // Kept past the erase so that a last reference is dropped after the lock is
                // released: destroying the handler's captures may call the centre again, and the
                // mutex is not recursive.
                removed = std::move(*it);
                list.erase(it);
                break;
            }
        }
    }
    if (removed) removed->alive = false;
}

void NotificationCenter::post(const std::string& name, const void* object, ValueMap userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& o : impl_->observers)
            if (o->matches(notification)) targets.push_back(o);
    }
    // Handlers run outside the lock: they may post, add or remove observers.
    std::shared_ptr<const Notification> shared;
    for (const auto& o : targets) {
        if (!o->queue) {
            if (o->alive) o->handler(notification);
            continue;
        }
        // Copied at the first queued match and shared by the later ones, since the caller's
        // notification may be gone when the blocks run.
        if (!shared) shared = std::make_shared<const Notification>(notification);
        o->queue->async([o, shared] {
            if (o->alive) o->handler(*shared);
        });
    }
}

ScopedObservation& ScopedObservation::operator=(ScopedObservation&& other) noexcept {
    if (this != &other) {
        // Without this, overwriting the token would leave the old handler registered with nothing
        // left to remove it.
        reset();
        center_ = std::exchange(other.center_, nullptr);
        token_ = std::exchange(other.token_, ObserverToken{});
    }
    return *this;
}

void ScopedObservation::reset() {
    if (center_ && token_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = ObserverToken{};
}

}  // namespace vt::platform
