// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// What an explicit fetch of the library's databases came to: every running engine fetched and
// handed on what it received; no engine ran, so they were started (they fetch at start by
// themselves); or a fetch failed (or sync is off).
enum class FetchOutcome { fetched, started, failed };

}  // namespace vt
