// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace vt {

// The shared-folder sections' system symbols, bundled as SVG on a 20-unit grid with "COLOR"
// standing for the tint: "person.2", "person.crop.circle", "ipad.and.iphone",
// "desktopcomputer", "folder.badge.person.crop", "folder.badge.gearshape" and "lock.doc".
// Empty for any other name.
QByteArray sidebarSymbolSVG(const QString& name);

}  // namespace vt
