// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Rating/XMPRatingService.h"

#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Text/UnicodeText.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <system_error>

namespace vt {
namespace {

// Reads and changes the star rating and label of a photo by way of its sidecar. Both setters take
// the same path: ask the write guard, lock the sidecar, read the current record, change its basic
// group, tell the undo hook, write. Once the lock is released they drop the cached sidecar, log
// the change and post a notification. Dropping the image's memo entry comes last.
std::optional<std::string> trimmedOrNone(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Drops the image's memo entry when it goes, however the operation ends.
class InvalidateOnExit {
public:
    explicit InvalidateOnExit(const std::filesystem::path& image) : image_(image) {}
    ~InvalidateOnExit() { XMPSidecarManager::invalidate(image_); }
    InvalidateOnExit(const InvalidateOnExit&) = delete;
    InvalidateOnExit& operator=(const InvalidateOnExit&) = delete;

private:
    // A reference, not a copy: the path must outlive this object, as setRating's own parameter
    // does.
    const std::filesystem::path& image_;
};

// 1 gives "Rating: 1 star", 0 gives "Rating: 0 stars".
std::string ratingDetails(std::int64_t rating) {
    return "Rating: " + std::to_string(rating) + " star" + (rating == 1 ? "" : "s");
}

}  // namespace

// Built on the first call; the language makes concurrent first calls wait for one initialisation.
XMPRatingService& XMPRatingService::shared() {
    static platform::detail::NoDestructor<XMPRatingService> instance;
    return *instance;
}

XMPRatingService::XMPRatingService() = default;
XMPRatingService::~XMPRatingService() = default;

// The record, its basic group and the rating can each be absent. All three cases give 0, so a
// caller cannot tell an unrated photo from one with a stored 0.
std::int64_t XMPRatingService::rating(const URL& image) {
    const auto xmp = xmpManager_.metadata(image);
    if (!xmp || !xmp->basic || !xmp->basic->rating) return 0;
    return *xmp->basic->rating;
}

std::map<XMPRatingService::URL, std::int64_t> XMPRatingService::ratings(const std::vector<URL>& images) {
    std::map<URL, std::int64_t> result;
    for (const URL& image : images) {
        // Checked before the read, so a path that is listed twice costs one lookup.
        if (!result.contains(image)) result.emplace(image, rating(image));
    }
    return result;
}

std::optional<std::string> XMPRatingService::label(const URL& image) {
    const auto xmp = xmpManager_.metadata(image);
    if (!xmp || !xmp->basic || !xmp->basic->label) return std::nullopt;
    // A stored label of nothing but white space counts as none, in the same form that setLabel
    // gives its new text before comparing the two.
    return trimmedOrNone(*xmp->basic->label);
}

XMPRatingStatus XMPRatingService::setRating(std::int64_t rating, const URL& image) {
    // Asked before the range check: a refused image reports the guard's error even when the rating
    // is out of range too.
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPRatingFailure(guard.error());
    // Declared outside the locked block, so the lock is already released when the entry is
    // dropped, on success and on a failed write alike.
    const InvalidateOnExit invalidate(image);
    if (rating < 0 || rating > 5) return XMPRatingFailure(XMPRatingError::invalidRating);

    {
        // Held from the read to the write so that a concurrent label change is not lost.
        const auto lock = XMPWriter::lockSidecar(image);
        // The whole record is read and handed back to the writer with three basic fields changed;
        // an image without metadata starts from an empty record.
        XMPMetadata xmp = xmpManager_.metadata(image).value_or(XMPMetadata{});
        BasicXMPMetadata& basic = xmp.basic ? *xmp.basic : xmp.basic.emplace();
        // Read once, so that both dates are identical.
        const Date now = platform::Clock::current().now();
        basic.rating = rating;
        basic.modifyDate = now;
        basic.metadataDate = now;
        // Must come before the write, while the sidecar still has its old content, and under the
        // lock, so that no other edit slips in between.
        SidecarUndoHook::willWriteSidecar(image);
        if (auto written = XMPWriter::writeSidecar(xmp, image, XMPWriter::SidecarChange::basicProperties); !written)
            return XMPRatingFailure(written.error());
    }

    xmpManager_.removeCachedSidecar(XMPWriter::sidecarURLForWriting(image));
    XMPOperationsLogger::shared().log("SET_RATING", image.filename().string(), ratingDetails(rating));
    platform::NotificationCenter::defaultCenter().post(std::string(ratingChangedNotification), nullptr,
                                                       {{"imageURL", Value(image)}, {"rating", Value(rating)}});
    return {};
}

XMPRatingStatus XMPRatingService::setLabel(const std::optional<std::string>& text, const URL& image) {
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPRatingFailure(guard.error());
    // From here on, no text and blank text are the same request: remove the label.
    const std::optional<std::string> newLabel = text ? trimmedOrNone(*text) : std::nullopt;

    {
        const auto lock = XMPWriter::lockSidecar(image);
        const std::optional<std::string> currentLabel = label(image);
        // Compared under the lock, so the answer still holds at the write. Both sides are trimmed:
        // " Red " over a stored "Red" ends here, with nothing written, logged or posted.
        if (newLabel == currentLabel) return {};
        // A label that only the image file itself carries stays; one a sidecar gives goes, also
        // when the photo shows a sidecar it shares with other photos of its stem (its own
        // sidecar then starts from that one, without the label).
        if (!newLabel && !xmpManager_.sidecarURL(image)) {
            // An error makes exists return false, so a location that cannot be examined counts as
            // having no sidecar and the removal ends as a success without a write.
            std::error_code ec;
            if (!std::filesystem::exists(XMPWriter::sidecarURLForWriting(image), ec)) return {};
        }

        XMPMetadata xmp = xmpManager_.metadata(image).value_or(XMPMetadata{});
        BasicXMPMetadata& basic = xmp.basic ? *xmp.basic : xmp.basic.emplace();
        const Date now = platform::Clock::current().now();
        basic.label = newLabel;
        basic.modifyDate = now;
        basic.metadataDate = now;
        SidecarUndoHook::willWriteSidecar(image);
        if (auto written = XMPWriter::writeSidecar(xmp, image, XMPWriter::SidecarChange::basicProperties); !written) {
            // This function has no InvalidateOnExit, so the failure path drops the entry itself;
            // the early returns above changed nothing and leave it.
            XMPSidecarManager::invalidate(image);
            return XMPRatingFailure(written.error());
        }
    }

    xmpManager_.removeCachedSidecar(XMPWriter::sidecarURLForWriting(image));
    XMPOperationsLogger::shared().log("SET_LABEL", image.filename().string(),
                                      "Label: " + newLabel.value_or("none"));
    // A removed label is announced as an empty string, while the log says "none".
    platform::NotificationCenter::defaultCenter().post(std::string(labelChangedNotification), nullptr,
                                                       {{"imageURL", Value(image)}, {"label", Value(newLabel.value_or(""))}});
    XMPSidecarManager::invalidate(image);
    return {};
}

}  // namespace vt
