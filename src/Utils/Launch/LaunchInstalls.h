// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vt {

// What the launch installs into the services (hooks, providers, sources), each noted where it
// is installed together with a read-back of the service, so that a test of the real launch
// checks exactly the installs the wiring made rather than a list kept beside it.
class LaunchInstalls {
public:
    struct Install {
        std::string name;
        // True while the service still holds what was installed.
        std::function<bool()> isInPlace;
    };

    // Notes an install; a name noted again replaces its earlier read-back. Any thread.
    static void note(std::string name, std::function<bool()> isInPlace);
    // Every install noted so far, in the order first noted.
    static std::vector<Install> all();
};

}  // namespace vt
