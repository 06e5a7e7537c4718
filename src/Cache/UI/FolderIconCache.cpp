// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/UI/FolderIconCache.h"

#include "Cache/UI/FolderIconTheme.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <QColorSpace>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace vt {

namespace fs = std::filesystem;

// Serves folder icons by kind, rendering an icon the first time its kind is asked for. A request
// works out the kind, looks in the map and, on a miss, renders on the main thread, hopping there
// if needed, because QPixmap and icon themes belong to the GUI thread. The lock covers only the
// map look-up and insertion, so neither rendering nor a completion runs while it is held, and a
// completion may call icon again.
FolderIconCache& FolderIconCache::shared() {
    static platform::detail::NoDestructor<FolderIconCache> instance;
    return *instance;
}

FolderIconCache::FolderIconCache() : wellKnown_(makeWellKnownFolderTable()) {}

FolderIconCache::Kind FolderIconCache::kindForFolder(const fs::path& folder) const {
    return vt::kindForFolder(folder, wellKnown_);
}

std::optional<QImage> FolderIconCache::storedIcon(const Kind& kind) {
    std::lock_guard guard(lock_);
    // Copying a QImage shares its pixels, so the copy is cheap and stays valid after the lock is
    // released.
    if (const auto found = icons_.find(kind); found != icons_.end()) return found->second;
    return std::nullopt;
}

void FolderIconCache::icon(const fs::path& folder, Completion completion) {
    Kind kind = kindForFolder(folder);
    if (std::optional<QImage> image = storedIcon(kind)) {
        completion(image);
        return;
    }
    if (platform::MainQueue::isMainThread()) {
        renderIcon(kind, folder, std::move(completion));
        return;
    }
    // The shared instance lives for the whole process, so the hop may capture `this`.
    platform::onMain([this, kind = std::move(kind), folder, completion = std::move(completion)]() mutable {
        renderIcon(kind, folder, std::move(completion));
    });
}

void FolderIconCache::renderIcon(const Kind& kind, const fs::path& folder, Completion completion) {
    // Two requests for one kind can both reach the main queue; the second finds the first's icon.
    if (std::optional<QImage> image = storedIcon(kind)) {
        completion(image);
        return;
    }
    std::optional<QImage> image = rasterizeIcon(folderThemeIcon(kind, folder));
    // A failed render is not stored, so the next request for the kind tries again.
    if (image) {
        std::lock_guard guard(lock_);
        icons_.emplace(kind, *image);
    }
    completion(image);
}

std::optional<QImage> FolderIconCache::rasterizeIcon(const QIcon& icon) {
    QImage bitmap(iconSize, iconSize, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // A new QImage holds uninitialised pixels; without the fill, the margins around a non-square
    // icon would show garbage.
    bitmap.fill(Qt::transparent);

    // The ratio of 1.0 keeps the pixmap's size in plain pixels, whatever the screen's scaling.
    const QPixmap pixmap = icon.pixmap(QSize(iconSize, iconSize), 1.0);
    if (!pixmap.isNull()) {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        // Themes ship square icons, often smaller than 512: scale up, keeping the shape.
        QSize fitted = pixmap.size().scaled(iconSize, iconSize, Qt::KeepAspectRatio);
        // Centres the fitted icon: a 48 × 32 pixmap scales to 512 × 341 and is drawn at x 0, y 85.
        const QRect target((iconSize - fitted.width()) / 2, (iconSize - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter.drawPixmap(target, pixmap);
    }
    return bitmap;
}

}  // namespace vt
