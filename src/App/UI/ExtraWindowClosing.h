// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QWidget;

namespace vt {

// The visible document windows, oldest first (the order their native windows were made in).
// Floating tool panels belong to no document; a modal window (an alert waiting for its
// answer) is the user's current question, not a document: neither is listed.
QList<QWidget*> visibleDocumentWindows();

// Opening a location keeps the first visible document window and closes the other visible
// ones. Tool panels and modal windows stay open.
void closeExtraVisibleWindows();

}  // namespace vt
