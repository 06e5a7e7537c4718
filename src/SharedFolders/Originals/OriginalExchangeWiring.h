// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Hands the process-wide originals exchange to library sync (fetched and deleted records,
// the sweep at sync start) and installs its inbox as the activity tab's source. Once.
void installOriginalExchange();

}  // namespace vt
