// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt::platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    ValueMap userInfo;
};

// Identifies one observer; pass it back to removeObserver.
struct ObserverToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Named notifications. Observers registered without a queue run synchronously on the
// posting thread; with a queue, the notification is delivered asynchronously there.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a non-null object only that sender's.
    ObserverToken addObserver(std::string name, QueuePtr queue, Handler handler,
                              const void* object = nullptr);
    // After removal the handler is not called again once this returns, except for a
    // delivery already running on another thread.
    void removeObserver(ObserverToken token);

    void post(const std::string& name, const void* object = nullptr, ValueMap userInfo = {});
    void post(const Notification& notification);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Removes its observation when destroyed; for objects that observe for their lifetime.
class ScopedObservation {
public:
    ScopedObservation() = default;
    ScopedObservation(NotificationCenter& center, ObserverToken token) : center_(&center), token_(token) {}
    ScopedObservation(ScopedObservation&& other) noexcept { *this = std::move(other); }
    ScopedObservation& operator=(ScopedObservation&& other) noexcept;
    ~ScopedObservation() { reset(); }
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_{};
};

}  // namespace vt::platform
