// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace vt::GalleryTitle {

// "publish.gallery.untitled" — Default title of a published gallery.
inline constexpr const char* untitled = "Untitled gallery";
inline constexpr std::size_t maximumCharacters = 200;

// The title written into a gallery's records and share: trimmed of white space and line
// breaks, the untitled text when nothing is left, cut to its first 200 user-perceived
// characters (grapheme clusters, so an accent or a flag is never split from its base).
std::string galleryTitle(const std::string& title);

}  // namespace vt::GalleryTitle
