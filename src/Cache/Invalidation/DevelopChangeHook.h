// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>

namespace vt {

// Tells gallery publishing that an image's develop settings changed, so that galleries
// showing it are published again. Publishing installs its closure at launch; until then a
// call does nothing. Called on the main queue.
class DevelopChangeHook {
public:
    using Note = std::function<void(const std::filesystem::path& image)>;

    DevelopChangeHook() = delete;

    static void install(Note closure);
    static bool isInstalled();
    static void noteDevelopChanged(const std::filesystem::path& image);
};

}  // namespace vt
