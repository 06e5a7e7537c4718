// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// A visitor made of lambdas, one per alternative of a variant.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace vt
