// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Binding.h"

namespace vt {

// A two-way link to a value the parent view owns: the viewer reads it and writes it back.
template <class T>
using ViewerBinding = platform::Binding<T>;

}  // namespace vt
