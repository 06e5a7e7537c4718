// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// The two entry points of a loaded plug-in binary.
struct OFXBinaryEntryPoints {
    OfxGetNumberOfPluginsFunction numberOfPlugins = nullptr;
    OfxGetPluginFunction plugin = nullptr;
};

// Opens plug-in binaries with the dynamic loader (lazy binding, symbols kept local). A
// binary is never closed: plug-ins keep pointers into it, and closing a library whose
// constructors ran can leave handlers behind that point into unmapped code. Opening the
// same file again yields the image already loaded.
struct OFXBinaryLoader {
    // The loader's handle, or its error text ("?" when it gives none).
    static Result<void*, std::string> open(const std::filesystem::path& binary);

    // Both entry points, or nothing when either is missing.
    static std::optional<OFXBinaryEntryPoints> entryPoints(void* library);
};

}  // namespace vt
