// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/PublishLaunchWiring.h"

#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Publish/Republish/WebRepublisher.h"

namespace vt::launch {

void connectWebRepublisher() {
    DevelopChangeHook::install([](const std::filesystem::path& image) { WebRepublisher::shared().noteDevelopChanged(image); });
}

}  // namespace vt::launch
