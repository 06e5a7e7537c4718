// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace vt::platform {

// A one-line label that may be narrower than its text and then ends it with "…", the way
// compact panels truncate titles and row names.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Where the "…" goes: at the end unless set otherwise (the middle for file names, the
    // start for paths whose end matters).
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    Qt::TextElideMode elideMode_ = Qt::ElideRight;

    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vt::platform
