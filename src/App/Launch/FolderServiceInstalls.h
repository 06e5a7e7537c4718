// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Model/FolderManager.h"
#include "Utils/Launch/LaunchInstalls.h"

#include <string>

namespace vt::launch {

// Notes the folder model's services a wiring step just filled in, as one install.
template <class... Service>
void noteFolderServices(std::string name, Service FolderServices::*... services) {
    LaunchInstalls::note(std::move(name), [=] {
        const FolderServices& installed = FolderManager::shared().services();
        return (bool(installed.*services) && ...);
    });
}

}  // namespace vt::launch
