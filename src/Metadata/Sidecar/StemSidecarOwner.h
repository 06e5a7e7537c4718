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

// The text of the sidecar named after `stem` (as written), when there is one.
using StemSidecarText = std::function<std::optional<std::string>(std::string_view stem)>;

// `photos`: the file names of the photos of one stem (compared without regard to case),
// sorted. The owner is the first RAW file; else the only photo; else the one photo that an
// existing stem sidecar names (its crs:RawFileName, or its dc:format as the photo's media
// type), so that a sidecar another program wrote for one of them stays with it. Nothing when
// no photo can be told: such a sidecar may hold any of them, and is read for none.
std::optional<std::string> stemSidecarOwner(const std::vector<std::string>& photos,
                                            const StemSidecarText& stemSidecarText = nullptr);

}  // namespace vt::sidecar_detail
