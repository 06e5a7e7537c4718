// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::cloud {

// The two namespaces of the service; their data never mix. The caller decides which one
// the process uses (from the build's entitlements) and passes it in.
enum class Environment { development, production };

// "Development" or "Production", as the folder names spell it.
inline const char* folderName(Environment environment) {
    return environment == Environment::development ? "Development" : "Production";
}

}  // namespace vt::cloud
