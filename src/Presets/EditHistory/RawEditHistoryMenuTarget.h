// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <utility>

namespace vt {

// Which version of which image a History menu item stands for; the revert action reads it.
class RawEditHistoryMenuTarget {
public:
    RawEditHistoryMenuTarget(std::filesystem::path imageURL, std::filesystem::path versionURL)
        : imageURL_(std::move(imageURL)), versionURL_(std::move(versionURL)) {}

    const std::filesystem::path& imageURL() const { return imageURL_; }
    const std::filesystem::path& versionURL() const { return versionURL_; }  // the version's JSON file

    bool operator==(const RawEditHistoryMenuTarget&) const = default;

private:
    std::filesystem::path imageURL_;
    std::filesystem::path versionURL_;
};

}  // namespace vt
