// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Extension/PBFilmEngineXPC.h"

namespace vt {

// Tells a connection which classes collections may hold and where they occur: renderPlugin has its
// params at index 2, after the identifier and the surface, while the two listing calls have theirs
// at index 0 of the reply.
FilmEngineXPCInterface pbFilmEngineXPCInterface() {
    return {.protocol = "PBFilmEngineXPC",
            .allowedClasses = {"NSDictionary", "NSArray", "NSString", "NSNumber"},
            .collectionSlots = {{"beginLiveInstanceForPlugin:params:reply:", 1, false},
                      {"syncLiveInstanceForPlugin:params:reply:", 1, false},
                      {"setParam:values:forPlugin:reply:", 1, false},
                      {"renderPlugin:surface:params:reply:", 2, false},
                      {"renderablePluginsWithReply:", 0, true},
                      {"parametersForPlugin:reply:", 0, true}}};
}

}  // namespace vt
