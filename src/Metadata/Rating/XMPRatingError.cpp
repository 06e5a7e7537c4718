// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Rating/XMPRatingError.h"

namespace vt {

// Picks the text by what the variant holds: the writer's own description, else generic text with
// the enum's number, 0 for invalidRating.
std::string XMPRatingFailure::description() const {
    if (const XMPWriterError* writer = writerError()) return writer->description();
    return "The operation couldn’t be completed. (XMPRatingService.XMPRatingError error " +
           std::to_string(static_cast<int>(*ratingError())) + ".)";
}

}  // namespace vt
