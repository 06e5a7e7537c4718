// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/PublishLaunchWiring.h"

#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Publish/Republish/WebRepublisher.h"
#include "Utils/Launch/LaunchInstalls.h"

namespace vt::launch {

// Installs one hook that looks up the shared republisher when a develop change arrives and passes
// on the image path; the note tests the hook.
void connectWebRepublisher() {
    DevelopChangeHook::install([](const std::filesystem::path& image) { WebRepublisher::shared().noteDevelopChanged(image); });
    LaunchInstalls::note("web republisher's develop changes", &DevelopChangeHook::isInstalled);
}

}  // namespace vt::launch
