// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The phase of one photo of a web-publishing batch.
struct PublishPhase {
    enum class Kind { waiting, exporting, uploading, done, failed };
    Kind kind = Kind::waiting;
    double progress = 0;  // uploading: 0…1
    std::string message;  // failed

    bool operator==(const PublishPhase&) const = default;
};

// One photo of the batch being published.
struct PublishUploadRow {
    std::string path;  // identity of the row
    std::filesystem::path url;
    PublishPhase phase;

    bool operator==(const PublishUploadRow&) const = default;
};

enum class PublishedGalleryKind { publicWeb, iCloudShare, webLink };

// One published gallery, most recent first in the store.
struct PublishedGalleryEntry {
    std::string id;
    std::string title;
    std::int64_t photoCount = 0;
    Date createdAt;
    std::string link;
    PublishedGalleryKind kind = PublishedGalleryKind::publicWeb;
    std::optional<std::vector<std::string>> sourcePaths;

    bool operator==(const PublishedGalleryEntry&) const = default;
};

// What the publish tab reads of the publishing models: the upload queue and the published
// galleries, both changed on the main thread. Until the publishing services exist the shared
// source is an empty one; they install theirs with setShared.
class PublishActivitySource {
public:
    virtual ~PublishActivitySource() = default;

    virtual std::vector<PublishUploadRow> uploadRows() const = 0;
    virtual std::vector<PublishedGalleryEntry> galleries() const = 0;
    // `changed` is called on the main thread after either list changed.
    [[nodiscard]] virtual platform::Subscription observe(std::function<void()> changed) = 0;

    static PublishActivitySource& shared();
    static void setShared(std::shared_ptr<PublishActivitySource> source);
};

// A source that holds its two lists itself: the empty default, and the stand-in for tests
// and the demo.
class PublishedListsSource : public PublishActivitySource {
public:
    platform::Published<std::vector<PublishUploadRow>> rows;
    platform::Published<std::vector<PublishedGalleryEntry>> entries;

    std::vector<PublishUploadRow> uploadRows() const override { return rows.get(); }
    std::vector<PublishedGalleryEntry> galleries() const override { return entries.get(); }
    platform::Subscription observe(std::function<void()> changed) override;
};

}  // namespace vt
