// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Who a level request serves: a view showing it now, or work ahead of need (dropped when
// the browser opens another folder).
enum class Lane { visible, prefetch };

}  // namespace vt
