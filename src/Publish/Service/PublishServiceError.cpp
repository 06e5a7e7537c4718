// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/PublishServiceError.h"

namespace vt {

// Gives the English message for each kind of service failure. Only the unknown participant message
// uses the address, which the other factories leave empty.
std::string PublishServiceError::errorDescription() const {
    switch (kind) {
        case Kind::unknownParticipant: return "The cloud store doesn't know an account for “" + address + "”.";
        case Kind::busy: return "Another gallery is being published. Wait for it to finish.";
        case Kind::nothingToPublish: return "There are no photos to publish.";
        case Kind::shareWithoutURL:
            return "The cloud store saved the gallery but didn't return a share link. Check that sharing is enabled "
                   "for this cloud container.";
        case Kind::wrongGeneration: return "This gallery isn't a cloud share, so it has no sharing options.";
        case Kind::nothingToMigrate:
            return "None of this gallery's photos could be downloaded from the old public copy.";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind has no message.
    return {};
}

}  // namespace vt
