// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/GalleryStore.h"
#include "GalleryServer/RenderedPages.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::gallery {

// One answer of the gallery server, independent of the HTTP library: a whole body, or a
// stored asset streamed from its reader.
struct GalleryResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A body shared with the pages kept rendered, sent instead of `body`.
    std::shared_ptr<const std::string> sharedBody;
    std::shared_ptr<AssetReader> asset;
    std::uint64_t assetLength = 0;
};

// What the gallery server answers: the page of a gallery and the assets of its records,
// read-only from the store. Every request part is checked before the store sees it.
class GalleryRequestHandler {
public:
    static constexpr const char* goneText = "This gallery no longer exists";
    // The reference field and record type that link photos to their gallery.
    static constexpr const char* galleryField = "gallery";
    // What the pages kept rendered may hold in all.
    static constexpr std::size_t renderedPageBytes = 64 * 1024 * 1024;

    GalleryRequestHandler(std::shared_ptr<GalleryStore> store, std::string baseAddress);

    // GET /gallery/?g=<UUID>[&env=development]. A page is kept rendered while the store's
    // change signal says nothing of its publisher.
    GalleryResponse page(const std::optional<std::string>& g, const std::optional<std::string>& env) const;
    // GET /gallery/asset/<record>/<field>[?env=development]; `ifNoneMatch` as the request sent it.
    GalleryResponse asset(std::string_view record, std::string_view field, const std::optional<std::string>& env,
                          std::string_view ifNoneMatch) const;
    // GET /gallery/gallery.css
    GalleryResponse stylesheet(std::string_view ifNoneMatch) const;
    static GalleryResponse notFound();

    // Whether an If-None-Match value (a list, weak tags or "*") names `etag`.
    static bool matchesETag(std::string_view ifNoneMatch, std::string_view etag);

private:
    std::shared_ptr<GalleryStore> store_;
    std::string baseAddress_;
    mutable RenderedPages pages_{renderedPageBytes};
};

}  // namespace vt::gallery
