// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/PublishValues.h"

#include <cmath>
#include <cstdio>

namespace vt {

namespace {
// Turns the publishing enumerations into their stored text and back, and words a publish error for
// the user. Each parser passes its list of cases to one template, which compares the text with
// rawValue of each case in turn. Writing and reading thus share one spelling and cannot drift
// apart, and text that matches no case gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(std::string_view text, const E (&all)[N]) {
    for (E e : all)
        if (text == rawValue(e)) return e;
    return std::nullopt;
}
// Parsing tries only the kinds listed here: one left out would still be written by rawValue but
// read back as nullopt.
constexpr PublishedGalleryKind allKinds[] = {PublishedGalleryKind::webLink, PublishedGalleryKind::iCloudShare,
                                             PublishedGalleryKind::publicWeb};
}  // namespace

const char* rawValue(PublishDestination value) {
    return value == PublishDestination::iCloudShare ? "iCloudShare" : "publicWeb";
}
const char* rawValue(PublishLinkAccess value) {
    return value == PublishLinkAccess::anyoneWithLink ? "anyoneWithLink" : "invitedOnly";
}
const char* rawValue(PublishedGalleryKind value) {
    switch (value) {
        case PublishedGalleryKind::webLink: return "webLink";
        case PublishedGalleryKind::iCloudShare: return "iCloudShare";
        case PublishedGalleryKind::publicWeb: return "publicWeb";
    }
    // Reached only by a value outside the enumeration, such as one cast from a bad number.
    return "publicWeb";
}
const char* rawValue(PublishSizeOption value) {
    switch (value) {
        case PublishSizeOption::web: return "web";
        case PublishSizeOption::fullRes: return "fullRes";
        case PublishSizeOption::original: return "original";
    }
    return "web";
}

std::optional<PublishDestination> publishDestinationFromRawValue(std::string_view text) {
    return fromRaw(text, allPublishDestinations);
}
std::optional<PublishLinkAccess> publishLinkAccessFromRawValue(std::string_view text) {
    return fromRaw(text, allPublishLinkAccesses);
}
std::optional<PublishedGalleryKind> publishedGalleryKindFromRawValue(std::string_view text) {
    return fromRaw(text, allKinds);
}
std::optional<PublishSizeOption> publishSizeOptionFromRawValue(std::string_view text) {
    return fromRaw(text, allPublishSizeOptions);
}

std::string PublishError::errorDescription() const {
    switch (kind) {
        case Kind::network:
            // A wait of zero or less is treated like no wait at all and gets the general text
            // below.
            if (retryAfter && *retryAfter > 0) {
                char text[128];
                // Rounds up so that the user is not told to retry too early: 2.1 becomes 3
                // seconds. A 64-bit number has at most 20 characters, so the sentence fits the
                // buffer.
                std::snprintf(text, sizeof text, "The server asked to try again in %lld seconds.",
                              static_cast<long long>(std::ceil(*retryAfter)));
                return text;
            }
            return "Couldn't reach the server. Check the connection and try again.";
        case Kind::notSignedIn: return "Sign in to the cloud store to publish galleries.";
        case Kind::quotaExceeded: return "Not enough online storage to publish this gallery.";
        case Kind::cancelled: return "Publishing was cancelled.";
        case Kind::underlying: return underlyingDescription;
    }
    return underlyingDescription;
}

}  // namespace vt
