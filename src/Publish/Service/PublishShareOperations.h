// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Publish/PublishValues.h"
#include "Publish/PublishedGalleryEntry.h"

#include <functional>
#include <string>

namespace vt {

// The operations on an iCloud-share gallery that the published-galleries window offers only
// when its service has them. Callbacks arrive on the main thread.
class PublishShareOperations {
public:
    using EntryCompletion = std::function<void(Result<PublishedGalleryEntry, PublishError>)>;
    using NameCompletion = std::function<void(Result<std::string, PublishError>)>;
    using MigrationProgress = std::function<void(std::string)>;
    using MigrationCompletion = std::function<void(Result<RepublishResult, PublishError>)>;

    virtual ~PublishShareOperations() = default;

    // Whether anyone with the link may open the gallery; the completion gets the updated entry.
    virtual void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry, EntryCompletion completion) = 0;
    // Adds a read-only participant found by e-mail address or phone number; the completion
    // gets the person's display name.
    virtual void invite(std::string address, PublishedGalleryEntry entry, NameCompletion completion) = 0;
    // Moves a legacy public web gallery to an iCloud share of its own.
    virtual void migrateToShare(PublishedGalleryEntry entry, MigrationProgress progress,
                                MigrationCompletion completion) = 0;
};

}  // namespace vt
