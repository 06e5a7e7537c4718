// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXBinaryLoader.h"

#include <dlfcn.h>

namespace vt {

// Turns a plug-in binary into the two functions a scan calls: open returns the library handle, and
// entryPoints looks both symbols up in it.
Result<void*, std::string> OFXBinaryLoader::open(const std::filesystem::path& binary) {
    ::dlerror();
    if (void* library = ::dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL)) return library;
    // dlerror hands out a message once, so it is read a single time; the call before dlopen drops
    // any older message.
    const char* error = ::dlerror();
    return std::string(error ? error : "?");
}

std::optional<OFXBinaryEntryPoints> OFXBinaryLoader::entryPoints(void* library) {
    OFXBinaryEntryPoints points;
    points.numberOfPlugins =
        reinterpret_cast<OfxGetNumberOfPluginsFunction>(::dlsym(library, kOfxGetNumberOfPluginsSymbol));
    points.plugin = reinterpret_cast<OfxGetPluginFunction>(::dlsym(library, kOfxGetPluginSymbol));
    if (!points.numberOfPlugins || !points.plugin) return std::nullopt;
    return points;
}

}  // namespace vt
