// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// The files written for one exported photo.
struct PublishExportOutput {
    std::filesystem::path fileURL;   // the main file
    std::filesystem::path thumbURL;  // "thumb.jpg", always written
    std::optional<std::filesystem::path> thumb256URL;
    std::optional<std::filesystem::path> image1024URL;
    std::optional<std::filesystem::path> image2048URL;
    std::string filename;  // name of the main file
    std::int64_t width = 0;   // as displayed
    std::int64_t height = 0;
    std::optional<Date> captureDate;
    std::int64_t byteSize = 0;  // 0 when it could not be read

    bool operator==(const PublishExportOutput&) const = default;
};

}  // namespace vt
