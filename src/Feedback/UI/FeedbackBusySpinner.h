// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QTimer;

namespace vt {

// A small indeterminate progress sign: a turning arc, animated only while shown.
class FeedbackBusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackBusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int angle_ = 0;
};

}  // namespace vt
