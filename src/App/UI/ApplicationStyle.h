// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QStyle;

namespace vt {

// The application's widget style: Fusion, with its scroll bars drawn in row bands so that Qt's
// raster engine keeps their fills on the window's thread (Platform/UI/RowBandPainting.h). A
// list that grows while thumbnails are made repaints its scroll bar many times a second, and
// each whole paint handed its fills to Qt's thread pool and waited for it. The caller owns it
// (QApplication::setStyle takes it).
QStyle* makeApplicationStyle();

}  // namespace vt
