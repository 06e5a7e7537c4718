// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryRequestHandler.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Values/Asset.h"
#include "GalleryServer/ContentSniffer.h"
#include "GalleryServer/GalleryAddress.h"
#include "GalleryServer/GalleryPage.h"
#include "Platform/Foundation/SHA256.h"

namespace vt::gallery {

using cloud::ErrorCode;

namespace {

// Answers requests for a gallery page, a record's asset and the stylesheet with a GalleryResponse,
// from the store and from pages kept rendered. Request text is checked first, then the record is
// fetched, and the answer is built from what it holds. A rendered page is kept with its
// publisher's change stamp, and that stamp must be read before the records it vouches for. Assets
// and the stylesheet carry an ETag instead, so a browser that already has the content gets a 304
// without a body.
constexpr const char* htmlType = "text/html; charset=utf-8";

GalleryResponse textResponse(int status, std::string text) {
    // The content type stays at the struct's default, plain text, so callers that send HTML build
    // their own response.
    GalleryResponse response;
    response.status = status;
    response.body = std::move(text) + "\n";
    return response;
}

GalleryResponse unavailable() { return textResponse(503, "The gallery cannot be shown right now"); }

// Returns a view into the same characters, so the result lives no longer than the text passed in.
// Only spaces and tabs go, the optional whitespace HTTP allows around list items.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

GalleryRequestHandler::GalleryRequestHandler(std::shared_ptr<GalleryStore> store, std::string baseAddress)
    : store_(std::move(store)), baseAddress_(std::move(baseAddress)) {}

GalleryResponse GalleryRequestHandler::notFound() { return textResponse(404, "Not found"); }

// Takes the list apart at its commas, which works because the tags made here are quoted hex hashes
// and hold no comma. For W/"a", "b" and the tag "b", the first round compares "a" and the second
// finds the match. An empty header matches nothing.
bool GalleryRequestHandler::matchesETag(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view tag = trimmed(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        if (tag == "*") return true;
        // If-None-Match uses weak comparison, so the weakness mark is dropped before comparing.
        if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
        if (tag == etag) return true;
    }
    return false;
}

GalleryResponse GalleryRequestHandler::page(const std::optional<std::string>& g, const std::optional<std::string>& env) const {
    const auto name = g ? GalleryAddress::recordName(*g) : std::nullopt;
    if (!name) return textResponse(400, "The gallery address is not valid");
    const cloud::Environment environment = GalleryAddress::environment(env.value_or(""));
    auto answer = [](std::shared_ptr<const std::string> html) {
        GalleryResponse response;
        response.contentType = htmlType;
        response.headers.emplace_back("Cache-Control", "no-cache");
        response.sharedBody = std::move(html);
        return response;
    };
    // The namespace is part of the key: a draft is never the answer to a live address.
    const std::string key = (environment == cloud::Environment::development ? "development/" : "production/") + *name;
    PublisherChanges* changes = store_->changes(environment);
    std::optional<std::string> publisher;
    std::optional<std::uint64_t> stamp;
    if (changes) {
        if (auto kept = pages_.find(key)) {
            // The stamp is read before the records. A change that lands while the page is being
            // built then leaves the page with the older stamp, and the next request renders it
            // again.
            stamp = changes->stamp(kept->publisher);
            // Without a stamp nothing proves the kept page current, so it is rendered afresh.
            if (stamp && *stamp == kept->stamp) return answer(std::move(kept->html));
            publisher = std::move(kept->publisher);
        }
    }
    // A record without a creator gives an empty name, so the comparisons below need no case of
    // their own.
    auto creatorOf = [](const cloud::Record& record) {
        const auto& creator = record.creatorUserRecordID();
        return creator ? creator->recordName : std::string();
    };
    auto gallery = store_->fetch(environment, *name);
    // On the first request for a page `publisher` is empty and differs from any creator name, so
    // this branch runs. It also runs when the kept page names a different publisher.
    if (changes && gallery && gallery->recordType() == GalleryAddress::galleryType && creatorOf(*gallery) != publisher) {
        // Whose signal dates the page is known only now; what was read before it is read again.
        publisher = creatorOf(*gallery);
        stamp = changes->stamp(*publisher);
        if (stamp) gallery = store_->fetch(environment, *name);
    }
    // A record of another type counts as gone too, so its name cannot be used to show it as a
    // gallery.
    const bool gone = gallery ? gallery->recordType() != GalleryAddress::galleryType : gallery.error().is(ErrorCode::unknownItem);
    // Other store failures drop the kept page as well, but are answered with 503 below, not as a
    // gone gallery.
    if (gone || !gallery) pages_.forget(key);
    if (gone) {
        GalleryResponse response;
        response.status = 404;
        response.contentType = htmlType;
        response.body = GalleryPage::goneMessage();
        return response;
    }
    if (!gallery) return unavailable();
    auto photos = store_->referencing(environment, GalleryAddress::photoType, galleryField, *name);
    if (!photos) {
        pages_.forget(key);
        return unavailable();
    }
    GalleryPage::sortBySortOrder(*photos);
    auto html = std::make_shared<const std::string>(GalleryPage::render(*name, *gallery, *photos, environment, baseAddress_));
    // The second fetch may have brought a record with another creator. The stamp would then belong
    // to the wrong publisher, so the page is sent but not kept.
    if (stamp && publisher == creatorOf(*gallery))
        pages_.keep(key, {*publisher, *stamp, html});
    else
        pages_.forget(key);
    return answer(std::move(html));
}

GalleryResponse GalleryRequestHandler::asset(std::string_view recordText, std::string_view field, const std::optional<std::string>& env,
                                             std::string_view ifNoneMatch) const {
    const auto name = GalleryAddress::recordName(recordText);
    if (!name) return textResponse(400, "The asset address is not valid");
    // The field name is checked before the store is asked. Whether the field may be served depends
    // on the record type, so that check has to wait for the fetch.
    if (!GalleryAddress::isAssetFieldName(field)) return notFound();
    const cloud::Environment environment = GalleryAddress::environment(env.value_or(""));
    auto record = store_->fetch(environment, *name);
    if (!record) return record.error().is(ErrorCode::unknownItem) ? notFound() : unavailable();
    if (!GalleryAddress::isServedAssetField(record->recordType(), field)) return notFound();
    const cloud::Asset* stored = record->get<cloud::Asset>(std::string(field));
    // The hash comes from whoever wrote the record: only a blob name may go into a header.
    if (!stored || !cloud::embedded::AssetStore::isValidHash(stored->contentHash())) return notFound();

    // Blobs are named by the SHA-256 of their content, which is therefore a strong tag.
    const std::string etag = "\"" + stored->contentHash() + "\"";
    GalleryResponse response;
    response.headers.emplace_back("ETag", etag);
    // Republishing replaces an asset under the same address, so browsers ask again each time.
    response.headers.emplace_back("Cache-Control", "no-cache");
    // Answered before the blob is opened, so a repeat visit costs one record fetch and no asset
    // read.
    if (matchesETag(ifNoneMatch, etag)) {
        response.status = 304;
        // The default type is cleared because a 304 has no body to describe.
        response.contentType.clear();
        return response;
    }
    auto reader = store_->openAsset(environment, stored->contentHash());
    if (!reader) return reader.error().is(ErrorCode::unknownItem) ? notFound() : unavailable();
    // Reads take an explicit offset, so looking at the first bytes leaves the reader fit to stream
    // the asset from its start.
    auto head = (*reader)->read(0, sniffLength);
    if (!head) return unavailable();
    if (auto type = sniffedImageType(*head)) {
        response.contentType = std::string(*type);
    } else {
        // Anything else (a RAW original among them) is a download, never shown inline.
        response.contentType = "application/octet-stream";
        response.headers.emplace_back("Content-Disposition", "attachment");
    }
    response.asset = std::shared_ptr<AssetReader>(std::move(*reader));
    response.assetLength = stored->size();
    return response;
}

GalleryResponse GalleryRequestHandler::stylesheet(std::string_view ifNoneMatch) const {
    // Hashed once, on the first call; the initialisation of a local static is thread-safe.
    static const std::string etag = "\"" + platform::SHA256::hexHash(GalleryPage::stylesheet()) + "\"";
    GalleryResponse response;
    response.headers.emplace_back("ETag", etag);
    response.headers.emplace_back("Cache-Control", "no-cache");
    if (matchesETag(ifNoneMatch, etag)) {
        response.status = 304;
        response.contentType.clear();
        return response;
    }
    response.contentType = "text/css; charset=utf-8";
    response.body = GalleryPage::stylesheet();
    return response;
}

}  // namespace vt::gallery
