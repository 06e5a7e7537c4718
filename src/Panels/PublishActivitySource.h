// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"
#include "Publish/PublishedGalleryEntry.h"
#include "Publish/WebPublishActivity.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One photo of the batch being published.
using PublishUploadRow = WebPublishActivity::Row;

// What the publish tab reads of the publishing models: the upload queue and the published
// galleries, both changed on the main thread. The shared source reads the rows of the shared
// web publish activity and the galleries of the shared published-gallery store.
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

// The shared default: rows from WebPublishActivity::shared(), galleries from
// PublishedGalleryStore::shared().
class WebPublishActivitySource : public PublishActivitySource {
public:
    std::vector<PublishUploadRow> uploadRows() const override;
    std::vector<PublishedGalleryEntry> galleries() const override;
    platform::Subscription observe(std::function<void()> changed) override;
};

}  // namespace vt
