// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

class NewContentView;

// Gives a browser window its state restoration: the triggers on its model and the
// reopening of the last folder when the window is first shown. It lives as long as the view.
void installStateRestoration(NewContentView& view);

}  // namespace vt
