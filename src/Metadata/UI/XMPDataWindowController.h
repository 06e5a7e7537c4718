// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

#include <filesystem>

namespace vt {

// The window of the XMP inspector; it keeps no state of its own.
class XMPDataWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit XMPDataWindowController(QWidget* parent = nullptr);
};

// The "Show XMP Data" command for one image: an informational "No XMP Data" alert when the
// image has neither a sidecar nor any embedded metadata (nothing is returned); otherwise a new
// 800 × 600 window titled "XMP Data - <file name>", centred and shown, which deletes itself
// when closed.
XMPDataWindowController* showXMPDataWindow(const std::filesystem::path& imageURL, QWidget* alertParent = nullptr);

// The inspector window for the image, without the check (shown).
XMPDataWindowController* openXMPDataWindow(const std::filesystem::path& imageURL);

}  // namespace vt
