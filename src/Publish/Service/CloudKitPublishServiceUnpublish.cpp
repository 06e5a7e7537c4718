// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/CloudKitPublishService.h"

#include "Platform/Dispatch/MainQueue.h"

namespace vt {

// Placeholder until the service's withdrawal of zones and public records lands: it reports
// that nothing was withdrawn, so the gallery stays in the list.
void CloudKitPublishService::unpublish(PublishedGalleryEntry, UnpublishCompletion completion) {
    if (!completion) return;
    platform::onMain([completion = std::move(completion)] {
        completion(PublishError::underlying("Unpublishing isn't available in this build."));
    });
}

}  // namespace vt
