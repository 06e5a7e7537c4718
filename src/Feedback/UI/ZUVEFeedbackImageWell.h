// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QMimeData;
class QScrollArea;

namespace vt {

// The classic feedback window's screenshot well: a row of thumbnails with remove buttons,
// a placeholder while it is empty, and Paste (the desktop's paste key) once it has the focus (a click
// gives it).
class ZUVEFeedbackImageWell : public QWidget {
    Q_OBJECT
public:
    explicit ZUVEFeedbackImageWell(QWidget* parent = nullptr);

    std::function<void(const QList<QImage>&)> on_paste;
    std::function<void(int)> on_remove;

    // Shows these images, each thumbnail knowing its position.
    void update(const QList<QImage>& images);
    using QWidget::update;

    // Every image the clipboard offers, else one from its PNG, else its TIFF data.
    static QList<QImage> readPastedImages(const QMimeData* data);
    void paste();

    QHBoxLayout* stack = nullptr;
    QScrollArea* scroll = nullptr;
    QLabel* placeholder = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeThumbnail(const QImage& image, int index);
    void remove_clicked();
};

}  // namespace vt
