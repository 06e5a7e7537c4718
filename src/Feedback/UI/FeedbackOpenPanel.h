// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace vt {

class ZUVEFeedbackChatVM;

// The attach button's open panel: several files, no folders, images, PDF and the common
// design and archive documents. Window-modal on `window` when given, else on its own; the
// chosen files go to the model's addFiles if it still exists, cancelling does nothing.
void chooseFeedbackImages(QWidget* window, ZUVEFeedbackChatVM& model);

}  // namespace vt
