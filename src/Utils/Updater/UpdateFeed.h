// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <string>
#include <string_view>

namespace vt {

// The update feed, a JSON object:
//   {"version": "1.2.3", "url": "https://example.org/vantrel-1.2.3.tar.xz", "sha256": "…"}
// Only "version" is required; the others tell the user where the release lives.
struct UpdateFeed {
    std::string version;
    std::string url;
    std::string sha256;
};

Result<UpdateFeed> parseUpdateFeed(std::string_view json);

// Compares dotted versions numerically ("1.10" > "1.9"); missing components count as 0, so
// "1.2" equals "1.2.0", and a component reads its leading digits only. Returns <0, 0, >0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace vt
