// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt::platform {

// Whether two UTF-8 texts are the same text with letter case ignored: Unicode's full case
// folding ("CITTÀ" and "Città", "STRASSE" and "Straße") and canonical equivalence (a
// precomposed "à" and "a" followed by a combining grave accent). Invalid bytes count as
// U+FFFD.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vt::platform
