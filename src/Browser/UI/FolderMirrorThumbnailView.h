// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Observable/Published.h"

#include <QColor>
#include <QWidget>

namespace vt {

class FolderThumbMirror;

// The square thumbnail of a shared or device folder: the mirrored mosaic filling a dark
// rounded square (cut to the square, aspect kept), or the fallback symbol at 40 % of the side
// while no mosaic is mirrored. A mosaic stored later replaces the symbol at once.
class FolderMirrorThumbnailView : public QWidget {
    Q_OBJECT
public:
    FolderMirrorThumbnailView(UUID folderID, QString fallbackSystemName, QColor fallbackColor, double side,
                              FolderThumbMirror& thumbs, QWidget* parent = nullptr);

    const UUID& folderID() const { return folderID_; }
    const QString& fallbackSystemName() const { return fallbackSystemName_; }
    // Whether the mirror has the folder's mosaic (else the symbol is drawn).
    bool showsMosaic() const;
    double cornerRadius() const { return side_ * 0.18; }
    double fallbackSymbolSize() const { return side_ * 0.4; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UUID folderID_;
    QString fallbackSystemName_;
    QColor fallbackColor_;
    double side_;
    FolderThumbMirror& thumbs_;
    platform::Subscription subscription_;
};

}  // namespace vt
