// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Activity/SyncActivityRows.h"

#include "Panels/UI/LogPanelStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vt::syncactivity {

namespace {

// Builds the small widgets from which labelled rows are put together: a painted dot, a rounded
// thumbnail, and rows with a caption in front. The text helpers make their own labels and hand
// them to labeledRow, which alone decides widths, stretch and wrapping, so every captioned row
// lines up. The widgets come back without a parent, so the caller has to place them in a layout or
// delete them. Nothing is shared between calls.
class DotWidget : public QWidget {
public:
    explicit DotWidget(QColor colour) : colour_(colour) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(rect());
    }

private:
    QColor colour_;
};

class RoundedThumb : public QWidget {
public:
    RoundedThumb(QImage image, int side, double radius, QColor placeholder, QString glyph)
        : image_(std::move(image)), radius_(radius), placeholder_(placeholder), glyph_(std::move(glyph)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        // Set before either branch paints, so the placeholder fill gets the same rounded corners
        // as a picture.
        p.setClipPath(clip);
        if (image_.isNull()) {
            p.fillRect(rect(), placeholder_);
            if (!glyph_.isEmpty()) {
                p.setPen(logpanel::secondary());
                p.setFont(logpanel::font(11));
                p.drawText(rect(), Qt::AlignCenter, glyph_);
            }
            return;
        }
        // Fill the square keeping the aspect ratio; the overflow is clipped.
        const QSizeF size = QSizeF(image_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
        // Centres the enlarged picture, so the surplus is cut equally on both sides. A 400 by 200
        // image in a 40 square scales to 80 by 40 and starts at x = (40 - 80) / 2 = -20, losing 20
        // at each side.
        const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
        p.drawImage(target, image_);
    }

private:
    QImage image_;
    double radius_;
    QColor placeholder_;
    QString glyph_;
};

}  // namespace

QColor dotColour(Dot dot) {
    switch (dot) {
        case Dot::green: return logpanel::green();
        case Dot::orange: return logpanel::orange();
        case Dot::red: return logpanel::red();
        case Dot::grey: return QColor(142, 142, 147);
    }
    // Reached only by a value outside the four cases; it yields an invalid colour.
    return {};
}

QWidget* makeDot(Dot dot) { return new DotWidget(dotColour(dot)); }

QWidget* makeRoundedThumb(const QImage& image, int side, double radius, const QColor& placeholder,
                          const QString& placeholderGlyph) {
    return new RoundedThumb(image, side, radius, placeholder, placeholderGlyph);
}

// The layout makes the row the parent of each item, so the items are deleted with the row.
QWidget* labeledRow(const QString& label, std::initializer_list<QWidget*> items) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption = logpanel::makeLabel(label, logpanel::font(10), logpanel::secondary());
    caption->setFixedWidth(74);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    bool wraps = false;
    for (QWidget* item : items) {
        // A long text is cut at the tab's edge instead of widening the whole page.
        auto* text = qobject_cast<QLabel*>(item);
        // An explicit minimum replaces the label's own minimum size hint, which would otherwise be
        // as wide as its whole text.
        if (text && !text->wordWrap()) text->setMinimumWidth(1);
        // A wrapping text takes the row's width before it wraps.
        wraps = wraps || (text && text->wordWrap());
        layout->addWidget(item, text && text->wordWrap() ? 1 : 0, Qt::AlignVCenter);
    }
    // A trailing stretch beside a wrapping text would share the spare width with it, as both have
    // factor 1, and the text would wrap too early.
    if (!wraps) layout->addStretch(1);
    return row;
}

QWidget* messageRow(const QString& label, const QString& message, double size) {
    auto* text = logpanel::makeLabel(message, logpanel::font(size), logpanel::secondary());
    // Has to be set before labeledRow is called, which reads it to choose the stretch.
    text->setWordWrap(true);
    return labeledRow(label, {text});
}

QWidget* valueRow(const QString& label, const QString& value) {
    return labeledRow(label, {logpanel::makeLabel(value, logpanel::font(12), logpanel::secondary())});
}

QWidget* dotTextRow(const QString& label, const DotText& value, const QColor& textColour, double size, bool semibold,
                    int maxLines) {
    auto* text = logpanel::makeLabel(QString::fromStdString(value.text),
                                     logpanel::font(size, semibold ? QFont::DemiBold : QFont::Normal), textColour);
    if (maxLines > 1) {
        text->setWordWrap(true);
        // Lines past the limit are clipped: with a line spacing of 15 and maxLines 2 the label
        // stops at 30. With maxLines 1 the text stays unwrapped and labeledRow lets it be cut at
        // the edge.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * maxLines);
    }
    return labeledRow(label, {makeDot(value.dot), text});
}

}  // namespace vt::syncactivity
