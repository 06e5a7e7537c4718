// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <QWidget>

#include <filesystem>

namespace vt {

class FavoriteThumbnailStore;

// A favourite's square preview tile: the store's mosaic when it has one, else a photo or
// folder symbol, on a dark rounded square with a faint outline. Each time it is shown it asks
// the store to bring the preview up to date, and redraws when the store publishes.
class FavoriteThumbnailView : public QWidget {
    Q_OBJECT
public:
    FavoriteThumbnailView(std::filesystem::path folderURL, int side, bool isPhoto, FavoriteThumbnailStore& store,
                          QWidget* parent = nullptr);

    const std::filesystem::path& folderURL() const { return folderURL_; }
    // Whether the store's preview is drawn (else the symbol).
    bool showsPreview() const;

    // The dark rounded square, its outline and clip, shared with the unplugged-disk placeholder.
    static void paintTileBackground(QPainter& painter, const QRectF& rect, double cornerRadius);
    static void paintTileOutline(QPainter& painter, const QRectF& rect, double cornerRadius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::filesystem::path folderURL_;
    int side_;
    bool isPhoto_;
    FavoriteThumbnailStore& store_;
    platform::Subscription subscription_;
};

// The tile of a favourite whose disk is not connected: the same square with a crossed drive.
class UnavailableFavoriteTile : public QWidget {
    Q_OBJECT
public:
    explicit UnavailableFavoriteTile(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vt
