// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Invalidation/ImageNotification.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"

namespace vt {

// Wraps the post in a task for the main queue. The path is copied into it but the name is kept as
// a bare pointer, so it must outlive the task, as a string literal does.
void postImageNotification(const char* name, const std::filesystem::path& image) {
    platform::onMain([name, image] {
        platform::NotificationCenter::defaultCenter().post(name, nullptr, {{"imageURL", Value(image)}});
    });
}

}  // namespace vt
