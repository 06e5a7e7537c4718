// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <string>

namespace vt::bench {

// The vantrel binary a whole-program benchmark starts: VANTREL_BENCH_APP=<path> measures
// another build (an older one, for a before/after comparison in one sitting), else the one
// built beside the benchmark (VANTREL_APP, which the build defines for such programs).
inline std::string appBinary() {
    if (const char* given = std::getenv("VANTREL_BENCH_APP"); given && *given) return given;
#ifdef VANTREL_APP
    return VANTREL_APP;
#else
    return {};
#endif
}

}  // namespace vt::bench
