// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackPaletteIntro.h"

#include "Feedback/UI/FeedbackPaletteStyle.h"
#include "Feedback/UI/FeedbackSymbols.h"
#include "Feedback/ZUVEFeedbackAttachment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Builds the introduction box: an icon, a column with title and body, and a hide button, side by
// side on a faint accent fill that the base class paints. The body's words come from the static
// bodyText(), which needs no widget. A click on the button only runs the callback given to the
// constructor, so whoever supplies it must hide the box.
QColor introTint() {
    QColor c = feedback_style::accent();
    c.setAlphaF(0.09f);
    return c;
}

}  // namespace

QString FeedbackPaletteIntro::bodyText() {
    // The attachment count follows maxAttachmentsPerMessage, but the size and the file kinds are
    // fixed words that must be edited by hand when those rules change.
    return QStringLiteral(
               "Found a bug or have an idea? Tell us here — every report is tracked and reviewed. Drag or paste "
               "screenshots and files (PNG, JPEG, SVG; TIFF/HEIC become PNG). An .ai, .eps or .pdf is sent BOTH as a "
               "PNG preview and as the zipped original, so we get your real file — up to ") +
           QString::number(maxAttachmentsPerMessage) + QStringLiteral(" attachments, max 5 MB each.");
}

FeedbackPaletteIntro::FeedbackPaletteIntro(std::function<void()> hide, QWidget* parent)
    : FeedbackRoundedPanel(introTint(), 8, parent) {
    setObjectName(QStringLiteral("FeedbackIntro"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(feedbackSymbolIcon(FeedbackSymbol::feedbackBubbles, feedback_style::accent(), 17).pixmap(17, 17));
    // The top margin of 1 plus the 17-point icon fills the height of 18 exactly, so the icon sits
    // slightly lower without being cut.
    icon->setFixedSize(17, 18);
    icon->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = feedback_style::plainLabel(12, QColor(240, 240, 240), false, false);
    title_->setFont(feedback_style::font(12, QFont::DemiBold));
    title_->setText(QStringLiteral("Send us your feedback"));
    texts->addWidget(title_);
    body_ = feedback_style::plainLabel(10.5, feedback_style::secondary(), true, false);
    body_->setText(bodyText());
    texts->addWidget(body_);
    row->addLayout(texts, 1);

    hide_ = makeCloseButton(QStringLiteral("Hide this message"));
    QObject::connect(hide_, &QToolButton::clicked, this, [hide] {
        // Calling an empty std::function throws, hence the test at each click.
        if (hide) hide();
    });
    row->addWidget(hide_, 0, Qt::AlignTop);
}

}  // namespace vt
