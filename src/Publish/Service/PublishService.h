// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt {

// What the publish window asks of the publishing service, so that the window can hold a fake.
// Callbacks arrive on the main thread.
class PublishService {
public:
    using AccountCompletion = std::function<void(Result<void, PublishError>)>;
    using Progress = std::function<void(std::size_t index, PublishPhase phase)>;
    using Completion = std::function<void(Result<PublishedGalleryEntry, PublishError>)>;
    using UnpublishCompletion = std::function<void(Result<void, PublishError>)>;

    virtual ~PublishService() = default;

    // Whether the account can publish; the completion runs once.
    virtual void checkAccount(AccountCompletion completion) = 0;
    // Returns at once; `progress` reports photos by their index in `urls`, `completion` runs once.
    virtual void publish(std::string title, std::vector<std::filesystem::path> urls, PublishSizeOption size,
                         PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                         Completion completion) = 0;
    // Asks the running publish to stop; it then completes with `cancelled`.
    virtual void cancel() = 0;
    // True while a publish holds the service's one publishing slot.
    virtual bool isPublishing() const = 0;
    // Withdraws the gallery (its zone, or its public records); returns at once and leaves the
    // list of published galleries alone. The completion runs once.
    virtual void unpublish(PublishedGalleryEntry entry, UnpublishCompletion completion) = 0;
};

}  // namespace vt
