// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// Option + double-click on an image: hands the file to the external image editor. The
// editor is named by a fixed application path on the original platform; here that stands
// for the desktop's default application for the file's type, started with an argument list.
struct ExternalEditorHandOff {
    static constexpr const char* kApplicationPath = "/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app";

    // Nothing is checked beforehand; a failure writes two lines to standard output and is
    // not shown to the user.
    static void open(const std::filesystem::path& image);
};

}  // namespace vt
