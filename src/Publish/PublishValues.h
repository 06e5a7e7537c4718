// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Where a gallery goes.
enum class PublishDestination { iCloudShare, publicWeb };
// Who may open an iCloud-share gallery.
enum class PublishLinkAccess { anyoneWithLink, invitedOnly };
// What kind of gallery an entry describes; entries stored without a kind are webLink.
enum class PublishedGalleryKind { webLink, iCloudShare, publicWeb };
// Which renditions are published.
enum class PublishSizeOption { web, fullRes, original };

inline constexpr PublishDestination allPublishDestinations[] = {PublishDestination::iCloudShare,
                                                                PublishDestination::publicWeb};
inline constexpr PublishLinkAccess allPublishLinkAccesses[] = {PublishLinkAccess::anyoneWithLink,
                                                               PublishLinkAccess::invitedOnly};
inline constexpr PublishSizeOption allPublishSizeOptions[] = {PublishSizeOption::web, PublishSizeOption::fullRes,
                                                              PublishSizeOption::original};

// Raw values are the case names; parsing is exact and case-sensitive.
const char* rawValue(PublishDestination value);
const char* rawValue(PublishLinkAccess value);
const char* rawValue(PublishedGalleryKind value);
const char* rawValue(PublishSizeOption value);
std::optional<PublishDestination> publishDestinationFromRawValue(std::string_view text);
std::optional<PublishLinkAccess> publishLinkAccessFromRawValue(std::string_view text);
std::optional<PublishedGalleryKind> publishedGalleryKindFromRawValue(std::string_view text);
std::optional<PublishSizeOption> publishSizeOptionFromRawValue(std::string_view text);

// The state of one photo in a publish run. `progress` belongs to `uploading` (views clamp
// it to 0...1) and `message` to `failed`; equality compares only the case's own payload.
struct PublishPhase {
    enum class Kind { waiting, exporting, uploading, done, failed };
    Kind kind = Kind::waiting;
    double progress = 0;
    std::string message;

    static PublishPhase waiting() { return {Kind::waiting, 0, {}}; }
    static PublishPhase exporting() { return {Kind::exporting, 0, {}}; }
    static PublishPhase uploading(double fraction) { return {Kind::uploading, fraction, {}}; }
    static PublishPhase done() { return {Kind::done, 0, {}}; }
    static PublishPhase failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }

    bool operator==(const PublishPhase& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::uploading) return progress == other.progress;
        if (kind == Kind::failed) return message == other.message;
        return true;
    }
};

// The errors of publishing as the user sees them.
struct PublishError {
    enum class Kind { network, underlying, notSignedIn, quotaExceeded, cancelled };
    Kind kind = Kind::underlying;
    std::optional<double> retryAfter;  // network: the wait the server asked for, in seconds
    std::string underlyingDescription;  // underlying: the wrapped error's own text

    static PublishError network(std::optional<double> retryAfter = std::nullopt) {
        return {Kind::network, retryAfter, {}};
    }
    static PublishError underlying(std::string description) { return {Kind::underlying, std::nullopt, std::move(description)}; }
    static PublishError notSignedIn() { return {Kind::notSignedIn, std::nullopt, {}}; }
    static PublishError quotaExceeded() { return {Kind::quotaExceeded, std::nullopt, {}}; }
    static PublishError cancelled() { return {Kind::cancelled, std::nullopt, {}}; }

    std::string errorDescription() const;
    bool operator==(const PublishError&) const = default;
};

}  // namespace vt
