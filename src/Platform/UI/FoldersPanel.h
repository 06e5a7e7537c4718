// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFileDialog;
class QWidget;

namespace vt::platform {

// An open panel that chooses one or more folders at once, deleted when it closes. Qt's own
// panel, since the desktop's may allow only one folder; the caller adds its texts, connects
// `accepted` (`selectedFiles()` then lists every chosen folder) and shows it.
QFileDialog* makeFoldersPanel(QWidget* parent);

}  // namespace vt::platform
