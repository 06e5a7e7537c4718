// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the photos that share a stem ("IMG_1.CR2", "IMG_1.JPG", "IMG_1.tif") owns the
// sidecar named after the stem alone ("IMG_1.xmp"); every other one of them keeps its sidecar
// under its full name ("IMG_1.JPG.xmp"), so that a write for one never changes another's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::sidecar_detail {

// What a sidecar says about the photo it was written for: its crs:RawFileName and its
// dc:format (lower case), each empty when absent.
struct SidecarMark {
    std::string rawFileName;
    std::string format;

    bool empty() const { return rawFileName.empty() && format.empty(); }
    bool operator==(const SidecarMark&) const = default;
};
// The mark, as attributes of a Description or as simple elements.
SidecarMark sidecarMark(std::string_view text);

// Whether a mark names the photo `name` (its file name as crs:RawFileName, letter case aside,
// or else its media type as dc:format), another photo of its stem, or cannot tell (no mark,
// or a media type the table does not know).
enum class MarkedPhoto { thisPhoto, anotherPhoto, unknown };
MarkedPhoto markedPhoto(const SidecarMark& mark, std::string_view name);

// The media type dc:format gives for a photo's file name ("image/jpeg" for "IMG.JPG"); empty
// for a type the table does not know (RAW formats among them).
std::string_view mediaTypeOf(std::string_view name);

// The mark of the sidecar named after `stem` (as written), when there is one.
using StemSidecarMark = std::function<std::optional<SidecarMark>(std::string_view stem)>;

struct StemSidecarOwnership {
    // The photo that reads and writes the stem's sidecar; nothing when none does.
    std::optional<std::string> owner;
    // A stem sidecar that says nothing about which photo it was written for (as every one
    // was before photos of one stem had their own): each photo without a sidecar of its own
    // reads it, and a write for one of them starts that photo's own sidecar from it.
    bool open = false;
};

// `photos`: the file names of the photos of one stem (compared without regard to case),
// sorted. The owner is the only photo; else the one photo that an existing stem sidecar names
// (its crs:RawFileName, or its dc:format as the photo's media type), RAW or not, so that a
// sidecar another program (or this one) wrote for one of them stays with it; else the first
// RAW file. A stem sidecar that names none of them (no mark, a photo that is not there, or a
// media type several of them have) is open.
StemSidecarOwnership stemSidecarOwnership(const std::vector<std::string>& photos,
                                          const StemSidecarMark& stemSidecarMark = nullptr);
std::optional<std::string> stemSidecarOwner(const std::vector<std::string>& photos,
                                            const StemSidecarMark& stemSidecarMark = nullptr);

}  // namespace vt::sidecar_detail
