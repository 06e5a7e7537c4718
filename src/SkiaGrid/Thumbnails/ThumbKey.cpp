// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/ThumbKey.h"

#include "Browser/Items/PathText.h"

namespace vt {

// Turns a URL into path text; an empty URL skips urlPath and stays empty.
std::string thumbPath(const std::filesystem::path& url) { return url.empty() ? std::string() : urlPath(url); }

}  // namespace vt
