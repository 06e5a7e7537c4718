// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackPasteboard.h"

namespace vt {

// Chooses between two clipboard forms of SVG artwork; an empty string counts as absent, so it
// cannot hide the other form.
std::optional<std::string> svgDataFromPasteboard(const FeedbackPasteboard& pasteboard) {
    if (pasteboard.publicSVGImage && !pasteboard.publicSVGImage->empty()) return pasteboard.publicSVGImage;
    if (pasteboard.svgXML && !pasteboard.svgXML->empty()) return pasteboard.svgXML;
    return std::nullopt;
}

}  // namespace vt
