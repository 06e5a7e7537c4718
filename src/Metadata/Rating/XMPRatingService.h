// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Rating/XMPRatingError.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Star ratings (0 to 5) and the label text of photos, kept in xmp:Rating and xmp:Label of
// their sidecars. A change is reported to the sidecar undo hook, written, logged in the XMP
// operations log and announced on the default notification centre, all on the calling thread
// (the log appends on the main queue). Safe on any thread: concurrent changes of one sidecar
// are serialised by its edit lock, so none is lost.
class XMPRatingService {
public:
    using URL = std::filesystem::path;

    static constexpr std::string_view ratingChangedNotification = "XMPRatingChanged";  // "imageURL", "rating"
    static constexpr std::string_view labelChangedNotification = "XMPLabelChanged";    // "imageURL", "label"

    static XMPRatingService& shared();

    XMPRatingService();
    virtual ~XMPRatingService();
    XMPRatingService(const XMPRatingService&) = delete;
    XMPRatingService& operator=(const XMPRatingService&) = delete;

    // 0 when the image has none; stored values are not range-checked.
    virtual std::int64_t rating(const URL& image);
    // Writes even when the rating is already stored. Fails with the guard's refusal,
    // invalidRating outside 0 to 5, or the writer's error.
    virtual XMPRatingStatus setRating(std::int64_t rating, const URL& image);
    // One entry per distinct image.
    virtual std::map<URL, std::int64_t> ratings(const std::vector<URL>& images);
    // Trimmed; none when absent or blank.
    virtual std::optional<std::string> label(const URL& image);
    // Stores the trimmed text; none or blank text removes the label. Does nothing when the
    // label is unchanged, or on a removal with no sidecar at the write location (the label
    // then lives in the image file or in a sidecar under another name).
    virtual XMPRatingStatus setLabel(const std::optional<std::string>& label, const URL& image);

    XMPSidecarManager& xmpManager() { return xmpManager_; }

private:
    XMPSidecarManager xmpManager_;
};

}  // namespace vt
