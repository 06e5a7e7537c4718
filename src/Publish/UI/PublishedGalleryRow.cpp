// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishedGalleryRow.h"

#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/MenuText.h"
#include "Platform/UI/PlainTextToolTip.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Platform/UI/SystemFont.h"
#include "Publish/Galleries/PublishedGalleriesViewModel.h"
#include "Publish/Galleries/PublishedGalleryTexts.h"
#include "Publish/UI/PublishedGalleriesStyle.h"
#include "Publish/UI/PublishedGalleryKindBadge.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vt {

namespace style = publishedGalleriesStyle;
using Action = PublishedGalleryRowState::Action;

namespace {

// One line, cut in the middle when narrower than its text, and selectable; selecting the
// whole line copies the whole text.
class MiddleElidedSelectableLabel final : public QLabel {
public:
    explicit MiddleElidedSelectableLabel(QString text, QWidget* parent = nullptr)
        : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setWordWrap(false);
        // With an ignored horizontal policy the layout sets the width without regard to the text,
        // so a long link cannot widen the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(full_);
    }
    const QString& fullText() const { return full_; }
    // A zero minimum width lets the label shrink below its text; the height still comes from the
    // base class.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // Measured from the full text, because the label's own text may already be shortened and would
    // make the hint shrink with it.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Each cut starts from `full_`, not from the text on show, so widening the row brings the
        // hidden middle back.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width()));
    }

private:
    QString full_;
};

// The small orange warning triangle of the error line.
class WarningGlyph final : public QWidget {
public:
    explicit WarningGlyph(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(13, 13); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath triangle;
        // The coordinates assume the fixed 13 by 13 size: the tip is centred at 6.5 and the base
        // runs from 0.5 to 12.5. Changing the size means changing these and the mark below.
        triangle.moveTo(6.5, 1);
        triangle.lineTo(12.5, 12);
        triangle.lineTo(0.5, 12);
        triangle.closeSubpath();
        p.fillPath(triangle, style::orange());
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The exclamation mark is a short stroke and a separate point; the round cap of the pen
        // turns the point into a dot.
        p.drawLine(QPointF(6.5, 4.6), QPointF(6.5, 8));
        p.drawPoint(QPointF(6.5, 10.2));
    }
};

// Plain text format is set before the text, so a title or error that contains markup is shown
// literally.
QLabel* rowLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

// A small indeterminate progress indicator.
QWidget* smallProgress(QWidget* parent) {
    return new platform::SpokeSpinner(14, platform::SpokeSpinnerLook::compact, parent);
}

}  // namespace

// Builds every widget once. Title, badge, details and link come from the row's own copy of the
// entry and stay fixed; progress, buttons and error are filled by `refresh`. The body must read
// `entry_`, since the parameter has been moved from. The model is held by reference and has to
// outlive any use of the row's actions or `refresh`.
PublishedGalleryRow::PublishedGalleryRow(PublishedGalleryEntry entry, PublishedGalleriesViewModel& model,
                                         OpenLink openLink, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), model_(model), openLink_(std::move(openLink)) {
    setObjectName(QStringLiteral("PublishedGalleryRow"));
    setToolTip(platform::plainTextToolTip(QString::fromStdString(entry_.link)));
    const QColor secondary = style::secondary(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(4);

    auto* mainLine = new QHBoxLayout;
    mainLine->setSpacing(10);
    column->addLayout(mainLine);

    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    // The stretch of 1 gives the spare width to the text column, which keeps the status area at
    // the right edge.
    mainLine->addLayout(info, 1);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    title_ = new platform::ElidedLabel(QString::fromStdString(entry_.title), this);
    title_->setFont(platform::systemFont(12, QFont::Medium));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLine->addWidget(title_, 0, Qt::AlignVCenter);
    // Some entries have no badge; `badge_` then stays null, and callers of `badge()` must allow
    // for that.
    if (const auto badge = publishedGalleryBadge(entry_)) {
        badge_ = new PublishedGalleryKindBadge(*badge, this);
        titleLine->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    // Takes up the leftover width so that the badge stays next to the title instead of drifting to
    // the right.
    titleLine->addStretch(1);
    info->addLayout(titleLine);

    details_ = rowLabel(QString::fromStdString(publishedGalleryDetailsLine(entry_)), platform::systemFont(11), this);
    style::setTextColor(details_, secondary);
    info->addWidget(details_);

    link_ = new MiddleElidedSelectableLabel(QString::fromStdString(entry_.link), this);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(10);
    link_->setFont(mono);
    style::setTextColor(link_, secondary);
    info->addWidget(link_);

    mainLine->addSpacing(8);

    // The status area: progress, or the buttons.
    progress_ = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(progress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    progressLayout->addWidget(smallProgress(progress_), 0, Qt::AlignVCenter);
    progressLabel_ = rowLabel({}, platform::systemFont(11), progress_);
    style::setTextColor(progressLabel_, secondary);
    progressLayout->addWidget(progressLabel_, 0, Qt::AlignVCenter);
    mainLine->addWidget(progress_, 0, Qt::AlignVCenter);

    buttonBox_ = new QWidget(this);
    buttonLayout_ = new QHBoxLayout(buttonBox_);
    buttonLayout_->setContentsMargins(0, 0, 0, 0);
    buttonLayout_->setSpacing(6);
    mainLine->addWidget(buttonBox_, 0, Qt::AlignVCenter);

    errorLine_ = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(errorLine_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(5);
    errorLayout->addWidget(new WarningGlyph(errorLine_), 0, Qt::AlignTop);
    errorLabel_ = rowLabel({}, platform::systemFont(11), errorLine_);
    // Errors can be long, so this label wraps and the row grows in height, while the glyph stays
    // aligned with the first line.
    errorLabel_->setWordWrap(true);
    style::setTextColor(errorLabel_, style::orangeText());
    errorLayout->addWidget(errorLabel_, 1, Qt::AlignTop);
    column->addWidget(errorLine_);

    // Must come last: it uses the progress, button and error widgets made above, and sets which of
    // them are visible at first.
    refresh();
}

// Derives a fresh state from the entry and the model each time, so the row keeps no progress or
// error state of its own. With no error the whole line is hidden and takes no space in the layout.
void PublishedGalleryRow::refresh() {
    const PublishedGalleryRowState state = PublishedGalleryRowState::make(entry_, model_);
    rebuildStatus(state);
    errorLine_->setVisible(state.error.has_value());
    errorLabel_->setText(state.error ? QString::fromStdString(*state.error) : QString());
}

void PublishedGalleryRow::rebuildStatus(const PublishedGalleryRowState& state) {
    progress_->setVisible(state.progress.has_value());
    progressLabel_->setText(state.progress ? QString::fromStdString(*state.progress) : QString());
    // Progress and buttons exclude each other: while the state carries a progress text, the button
    // box is hidden as a whole.
    buttonBox_->setVisible(!state.progress);
    // Unchanged buttons are kept, so a refresh that only alters progress or error does not drop
    // keyboard focus or a press under way. The check comes after the visibility updates, which are
    // needed either way.
    if (state.buttons == shownButtons_) return;
    // A button may be the one whose click led here: let it go once the click is over.
    for (QPushButton* button : buttons_) {
        // Deletion waits for the event loop, so the old button is hidden now to leave the layout
        // before its replacement is added.
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    shownButtons_ = state.buttons;
    for (const auto& wanted : state.buttons) {
        auto* button = new QPushButton(QString::fromStdString(wanted.title), buttonBox_);
        button->setFont(platform::systemFont(11));
        button->setAutoDefault(false);
        // Buttons are reached with Tab, but a mouse click does not move the focus to them.
        button->setFocusPolicy(Qt::TabFocus);
        // A floor for the width, so the button does not get narrower than this when its title is
        // short.
        if (wanted.action == Action::copyLink) button->setMinimumWidth(76);
        // The action is copied into the handler because `wanted` refers to a state that is gone by
        // the time of the click.
        connect(button, &QPushButton::clicked, this, [this, action = wanted.action] { perform(action); });
        buttonLayout_->addWidget(button);
        buttons_.push_back(button);
    }
}

// The one place where both the buttons and the context menu end up. It passes the request on with
// the row's entry and does not update the row itself; what changes shows at the next `refresh`.
void PublishedGalleryRow::perform(Action action) {
    switch (action) {
        case Action::copyLink: model_.copyLink(entry_); break;
        case Action::openLink:
            // A row built without a link handler ignores this action.
            if (openLink_) openLink_(entry_.link);
            break;
        case Action::invite: model_.invite(entry_); break;
        case Action::toggleLinkAccess:
            // The new access is worked out from the entry at the moment of the click, so the
            // button itself carries no target value.
            model_.setLinkAccess(PublishedGalleryRowState::toggledAccess(entry_), entry_);
            break;
        case Action::republish: model_.confirmRepublishAsShare(entry_); break;
        case Action::unpublish: model_.confirmUnpublish(entry_); break;
        case Action::removeFromList: model_.removeFromListOnly(entry_, false); break;
    }
}

// Builds the menu from the state at the time of the call; a menu already open does not follow
// later changes. The menu belongs to `parent`, and with a null parent the caller must delete it.
QMenu* PublishedGalleryRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& item : PublishedGalleryRowState::make(entry_, model_).menu) {
        // An item without an action stands for a separator, so the dereference below is reached
        // only when there is one.
        if (!item.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(menuItemText(item.title));
        action->setEnabled(item.enabled);
        // With the row as the connection's context, a menu that outlives the row no longer calls
        // into it.
        connect(action, &QAction::triggered, this, [this, what = *item.action] { perform(what); });
    }
    return menu;
}

void PublishedGalleryRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // `popup` returns at once, so the menu cannot live on the stack; it deletes itself when it
    // closes instead of piling up under the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QString PublishedGalleryRow::titleText() const { return title_->text(); }
QString PublishedGalleryRow::detailsText() const { return details_->text(); }
// Reads the stored link, since `text()` may return the shortened form. The cast holds because the
// constructor only puts this label type in `link_`.
QString PublishedGalleryRow::linkText() const { return static_cast<MiddleElidedSelectableLabel*>(link_)->fullText(); }
std::vector<QPushButton*> PublishedGalleryRow::buttons() const {
    // Asks whether the box would show if the row did, so the answer is right even before the
    // window is on screen. While progress is showing the result is empty, although the buttons
    // still exist.
    return buttonBox_->isVisibleTo(const_cast<PublishedGalleryRow*>(this)) ? buttons_ : std::vector<QPushButton*>{};
}
QString PublishedGalleryRow::progressText() const {
    return progress_->isVisibleTo(const_cast<PublishedGalleryRow*>(this)) ? progressLabel_->text() : QString();
}
QString PublishedGalleryRow::errorText() const {
    return errorLine_->isVisibleTo(const_cast<PublishedGalleryRow*>(this)) ? errorLabel_->text() : QString();
}
QLabel* PublishedGalleryRow::titleLabel() const { return title_; }

}  // namespace vt
