// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QToolButton;

namespace vt {

// A box on a rounded, tinted fill: the palette's introduction and notices.
class FeedbackRoundedPanel : public QWidget {
    Q_OBJECT
public:
    FeedbackRoundedPanel(QColor fill, double radius, QWidget* parent = nullptr);

    // The small "xmark" close button these boxes carry.
    static QToolButton* makeCloseButton(const QString& toolTip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
};

}  // namespace vt
