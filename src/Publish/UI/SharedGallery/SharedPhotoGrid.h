// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/SharedGallery/SharedGallery.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vt {

// The gallery's photos as a grid of cells, each a tile with the thumbnail over a dark
// rounded rectangle and the file name below. Drawn as one widget so that a gallery of
// hundreds of photos costs nothing until a cell is on screen; thumbnails are decoded when
// their cell is first drawn.
class SharedPhotoGrid : public QWidget {
public:
    static constexpr int minimumColumnWidth = 140;
    static constexpr int maximumColumnWidth = 220;
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 10;
    static constexpr int inset = 12;
    static constexpr int tileHeight = 130;
    static constexpr int nameGap = 4;

    // Adaptive columns: as many of at least the minimum width as fit, widened up to the
    // maximum, the whole grid centred.
    struct Layout {
        int columns = 1;
        int columnWidth = minimumColumnWidth;
        int left = inset;
    };
    static Layout layoutFor(int width);

    explicit SharedPhotoGrid(QWidget* parent = nullptr);

    void setPhotos(std::vector<SharedPhoto> photos);
    void setDownloading(std::set<std::string> recordNames);
    const std::vector<SharedPhoto>& photos() const { return photos_; }

    std::function<void(const SharedPhoto&)> onOpen;
    std::function<void(const SharedPhoto&)> onSave;

    QRect cellRect(int index) const;
    QRect tileRect(int index) const;
    int indexAt(const QPoint& point) const;
    // The file name; the pixel size when both sides are known; the capture date.
    static QString toolTipText(const SharedPhoto& photo);
    // True when the photo's thumbnail decoded (after its cell was drawn).
    bool hasThumbnailImage(const std::string& recordName) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    int rowHeight() const;
    const QImage* thumbnail(const SharedPhoto& photo);
    void updateHeight();

    std::vector<SharedPhoto> photos_;
    std::set<std::string> downloading_;
    std::map<std::string, QImage> thumbnails_;  // a null image: no usable thumbnail
    QTimer spinnerTimer_;
    int spinnerPhase_ = 0;
};

}  // namespace vt
