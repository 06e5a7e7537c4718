// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// The "Display" pane: what the RAW preview shows on this build's screens. The colour depth
// and HDR choices of a build with deeper surfaces are not offered: here they change nothing.
class DisplayPreferencesPane : public QWidget {
    Q_OBJECT
public:
    explicit DisplayPreferencesPane(QWidget* parent = nullptr);
};

}  // namespace vt
