// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Instance/OFXInstance.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class OFXPluginCatalog;

// The in-process OpenFX image-effect host: class operations only over one process-wide
// state (the plug-ins of the shared catalog, the live and warm instances). Every operation
// holds the host lock while it reads or changes that state, plug-in actions and renders
// included, so operations of any plug-ins run one at a time. A plug-in record is looked up
// and used under one hold of the lock, so no scan can free it in between.
//
// Fallible operations return nothing on success and the error text on failure. Operations
// marked "lazy scan" scan first while no plug-in is loaded.
class PBOFXHost {
public:
    PBOFXHost() = delete;

    // Destroys every instance, then loads and describes every bundle again.
    static std::string scanAndDescribe();
    static std::vector<std::string> discoveredIdentifiers();
    // {"identifier", "label"} per loaded plug-in, scan order. Lazy scan.
    static ValueArray renderablePlugins();
    // Lazy scan. From the live instance when there is one (with "value"), else from the
    // context descriptor.
    static ValueArray parametersForPlugin(const std::string& identifier);

    // Lazy scan. Keeps an existing live instance and its values as they are.
    static std::optional<std::string> beginLiveInstanceForPlugin(const std::string& identifier,
                                                                 const OFXParameterDictionary* params);
    // Lazy scan. Replaces the live instance by a new one made from the dictionary.
    static std::optional<std::string> syncLiveInstanceForPlugin(const std::string& identifier,
                                                                const OFXParameterDictionary* params);
    static void destroyLiveInstance(const std::string& identifier);
    static bool hasLiveInstanceForPlugin(const std::string& identifier);
    // Null, an empty array or a non-array resets the parameter to its default.
    static std::optional<std::string> setParam(const std::string& name, const Value* values,
                                               const std::string& identifier);
    // Main thread only. Lazy scan.
    static std::optional<std::string> pressButton(const std::string& name, const std::string& identifier);
    static void purgeCaches(bool dropWarm);
    // One frame of width × height RGBA floats, bottom row first, rendered in place. Lazy scan.
    static std::optional<std::string> renderPlugin(const std::string& identifier, float* rgba, std::int32_t width,
                                                   std::int32_t height, const OFXParameterDictionary* params);
    static std::optional<std::string> renderPlugin(const std::string& identifier, float* rgba, std::int32_t width,
                                                   std::int32_t height);

    // Tests: whether a warm instance exists, and a clean slate (every instance destroyed).
    static bool hasWarmInstanceForTesting(const std::string& identifier);
    static void destroyAllInstancesForTesting();
};

}  // namespace vt
