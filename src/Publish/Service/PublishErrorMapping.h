// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"
#include "Publish/Service/PublishFailure.h"

#include <optional>
#include <string>

namespace vt::PublishErrorMapping {

// The one mapping from any publishing error to what users see.
PublishError mapError(const PublishFailure& failure);
// One per-item error of a partial failure: the first that is not "batch request failed", else
// the last one; nothing when the error has no item errors.
std::optional<cloud::CloudError> firstPartialError(const cloud::CloudError& error);
// The mapped text of the item error for `id`, when the server gave one of its own.
std::optional<std::string> itemErrorText(const cloud::RecordID& id, const PublishFailure& failure);
// A missing item, or a partial failure made only of missing items.
bool isRecordGone(const PublishFailure& failure);

}  // namespace vt::PublishErrorMapping
