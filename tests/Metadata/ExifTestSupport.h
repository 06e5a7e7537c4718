// SPDX-License-Identifier: GPL-3.0-or-later
// Image and colour-profile files made for the EXIF, render-input and inspector tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

// An EXIF tag to write: an exiv2 key ("Exif.Photo.ExposureTime") and its value in exiv2's
// text form ("1/250"). A value starting with "ascii:" is stored as text whatever the tag's
// usual type, for files that carry a tag with the wrong type.
using ExifTag = std::pair<std::string, std::string>;

// A small sRGB JPEG carrying exactly these EXIF tags.
void writeJPEGWithExif(const std::filesystem::path& path, const std::vector<ExifTag>& tags, int width = 60,
                       int height = 40);

// A plain JPEG without metadata.
void writePlainJPEG(const std::filesystem::path& path, int width = 60, int height = 40);

// The bytes of an ICC profile (sRGB's colourants) described as `description`, with the data
// colour space in its header set to `colorSpace`.
std::string makeICCProfile(const std::string& description, const char* colorSpace = "RGB ");

}  // namespace vt::test
