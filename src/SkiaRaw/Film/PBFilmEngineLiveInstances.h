// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The film-engine host's live instances, which the parameter panel works on: the edit views
// begin one when a plug-in is set and destroy it when the plug-in changes. Whoever owns the
// host installs these once at start-up (main thread); without them no live instance is begun
// or destroyed, and bakes still render through the views' render callable.
struct PBFilmEngineLiveInstances {
    // Identifiers of the plug-ins loaded so far (no scan).
    std::function<std::vector<std::string>()> discoveredIdentifiers;
    // Creates or reuses the plug-in's live instance with the parameters; an error text on failure.
    std::function<std::optional<std::string>(const std::string& identifier, const std::optional<ValueMap>& params)>
        begin;
    std::function<void(const std::string& identifier)> destroy;
};

void pbSetFilmEngineLiveInstances(PBFilmEngineLiveInstances instances);
const PBFilmEngineLiveInstances& pbFilmEngineLiveInstances();

}  // namespace vt
