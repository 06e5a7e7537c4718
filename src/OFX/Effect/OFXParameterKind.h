// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt {

// Which of a parameter's three value lists is authoritative, and how many components the
// parameter has. The type string is compared exactly; any type the table does not know
// (groups, pages, push buttons, parametric, anything newer) has kind none and no component.
enum class OFXValueKind { none, real, integer, text };

struct OFXParameterKind {
    OFXValueKind kind = OFXValueKind::none;
    int components = 0;

    static OFXParameterKind of(std::string_view type);
};

}  // namespace vt
