// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTextEdit>

namespace vt {

// Read-only text that wraps anywhere (paths have no spaces) onto at most `maxLines` lines
// and, when it needs more, gives way at its head ("…" then the end of the text). It can be
// selected and copied.
class HeadTruncatedText : public QTextEdit {
    Q_OBJECT
public:
    HeadTruncatedText(const QString& text, int maxLines, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    // What is shown at `width`.
    QString shownText(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesAt(const QString& text, int width) const;
    void relayout();

    QString full_;
    int maxLines_;
};

}  // namespace vt
