// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the windowing side found on the clipboard, in plain form.
struct FeedbackPasteboard {
    std::optional<std::string> publicSVGImage{};  // "public.svg-image"
    std::optional<std::string> svgXML{};          // "image/svg+xml"
    std::vector<AttachmentImage> images{};        // the clipboard's image objects
    std::optional<std::string> pngData{};         // used only when there are no image objects
    std::optional<std::string> tiffData{};
};

// The artwork's bytes: "public.svg-image" when present and not empty, else "image/svg+xml"
// when present and not empty, else none.
std::optional<std::string> svgDataFromPasteboard(const FeedbackPasteboard& pasteboard);

// One dropped item in plain form; the first kind present decides what it is (artwork, a
// file, an image, a web address). An empty optional means the item has no such kind.
struct FeedbackDroppedItem {
    std::optional<std::string> svgData{};
    std::optional<std::filesystem::path> file{};
    std::optional<AttachmentImage> image{};
    std::optional<std::string> webAddress{};
};

}  // namespace vt
