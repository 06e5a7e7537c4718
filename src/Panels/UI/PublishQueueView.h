// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/PublishActivitySource.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>

namespace vt {

namespace logpanel {
class ScrollColumn;
}

// The "Publish" tab: the photos of the current web-publishing batch with their phase, and the
// six most recent public web galleries with an "Open" button for their page.
class PublishQueueView : public QWidget {
    Q_OBJECT
public:
    // Asks for a small thumbnail of an image; answers on any thread, with nothing on failure.
    using ThumbnailRequest = std::function<void(const std::filesystem::path&, std::function<void(QImage)>)>;
    // Opens a gallery's page. The default hands web links to the browser and refuses others.
    using LinkOpener = std::function<void(const std::string&)>;

    static void requestCachedThumbnail(const std::filesystem::path& image, std::function<void(QImage)> done);
    static void openInBrowser(const std::string& link);

    explicit PublishQueueView(PublishActivitySource& source, ThumbnailRequest thumbnails = requestCachedThumbnail,
                              LinkOpener opener = openInBrowser, QWidget* parent = nullptr);
    ~PublishQueueView() override;

    const std::map<std::string, QImage>& thumbs() const { return thumbs_; }

private:
    void rebuild();
    QWidget* thumbnailCell(const std::optional<std::filesystem::path>& url, int size, double radius);
    void loadThumbnail(const std::filesystem::path& url);

    PublishActivitySource& source_;
    ThumbnailRequest thumbnails_;
    LinkOpener opener_;
    std::map<std::string, QImage> thumbs_;
    std::set<std::string> thumbsAsked_;
    logpanel::ScrollColumn* column_ = nullptr;
    platform::Subscription subscription_;
    std::shared_ptr<PublishQueueView*> self_;
};

}  // namespace vt
