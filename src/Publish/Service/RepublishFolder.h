// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <memory>

namespace vt {

// The private folder of one legacy-gallery migration, "VTRepublish-<UUID>" in the temporary
// directory. It is made by an exclusive mkdir with mode 0700, so it is new and nobody else
// can put files or links into it, and it is removed with everything in it when the value goes:
// after every run, however the run ends.
class RepublishFolder {
public:
    static constexpr const char* namePrefix = "VTRepublish-";

    // The folder, or the file error that kept it from being made.
    static Result<std::unique_ptr<RepublishFolder>> create(const std::filesystem::path& temporaryDirectory);
    ~RepublishFolder();
    RepublishFolder(const RepublishFolder&) = delete;
    RepublishFolder& operator=(const RepublishFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit RepublishFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace vt
