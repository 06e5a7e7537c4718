// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishItemRow.h"

#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Platform/UI/SystemFont.h"
#include "Publish/UI/PublishSymbols.h"
#include "Publish/Window/PublishSheetTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace vt {

namespace {

// Shows one photo of the publish list: the file name on the left, which takes the spare width, and
// on the right a small widget for the current phase. The constructor builds the lasting part once;
// rebuildPhase then makes the phase widget anew from item_, using the label, symbol and spinner
// helpers. Later changes come in through setItem, which does nothing for an equal item, so
// updating the whole list rebuilds just the rows that changed.
const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);

// A null colour means the secondary one, taken from the label's own placeholder role. The label
// has no parent until a layout takes it.
QLabel* smallLabel(const QString& text, const QColor* color = nullptr) {
    auto* label = new QLabel(text);
    label->setFont(platform::systemFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color ? *color : palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QLabel* symbolLabel(PublishSymbol symbol, const QColor& color) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(publishSymbolName(symbol)));
    // Drawn for the pixel ratio the label reports now; it is not redrawn until the phase is
    // rebuilt.
    label->setPixmap(publishSymbolPixmap(symbol, color, 13, label->devicePixelRatioF()));
    return label;
}

// A small spinning progress indicator in the secondary colour of the text beside it.
QWidget* smallSpinner() {
    auto* spinner = new platform::SpokeSpinner(14, platform::SpokeSpinnerLook::compact);
    spinner->setObjectName(QStringLiteral("Spinner"));
    QPalette palette = spinner->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    spinner->setPalette(palette);
    return spinner;
}

}  // namespace

PublishItemRow::PublishItemRow(const PublishViewModel::Item& item, QWidget* parent) : QWidget(parent), item_(item) {
    setObjectName(QStringLiteral("PublishItemRow"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(14, 5, 14, 5);
    layout_->setSpacing(8);
    name_ = new platform::ElidedLabel;
    name_->setObjectName(QStringLiteral("FileName"));
    name_->setElideMode(Qt::ElideMiddle);
    name_->setFont(platform::systemFont(11));
    layout_->addWidget(name_, 1);
    layout_->addSpacing(8);
    rebuildPhase();
}

void PublishItemRow::setItem(const PublishViewModel::Item& item) {
    if (item == item_) return;
    item_ = item;
    rebuildPhase();
}

void PublishItemRow::rebuildPhase() {
    const bool failed = item_.phase.kind == PublishPhase::Kind::failed;
    name_->setText(QString::fromStdString(item_.url.filename().string()));
    QPalette palette = name_->palette();
    // Both branches read roles that this method leaves alone, so a row that goes from failed back
    // to waiting gets its normal text colour again.
    palette.setColor(QPalette::WindowText,
                     failed ? palette.color(QPalette::PlaceholderText) : palette.color(QPalette::Text));
    name_->setPalette(palette);
    const QString path = QString::fromStdString(item_.url.string());
    // The label may cut the name in the middle, so the tooltip carries the full path, and after a
    // failure also the full message on a second line.
    setToolTip(failed ? path + QLatin1Char('\n') + QString::fromStdString(item_.phase.message) : path);

    // Null on the first call, where delete does nothing. Later, destroying the widget also takes
    // it and its children out of layout_, so two phases never stand side by side.
    delete phase_;
    phase_ = new QWidget;
    phase_->setObjectName(QStringLiteral("Phase"));
    auto* box = new QHBoxLayout(phase_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(5);
    switch (item_.phase.kind) {
        case PublishPhase::Kind::waiting: box->addWidget(smallLabel(tr("—"))); break;
        case PublishPhase::Kind::exporting:
            box->addWidget(smallSpinner());
            box->addWidget(smallLabel(tr("Preparing…")));
            break;
        case PublishPhase::Kind::uploading: {
            const double fraction = clampedUploadFraction(item_.phase.progress);
            auto* bar = new QProgressBar;
            bar->setObjectName(QStringLiteral("UploadBar"));
            bar->setRange(0, 1000);
            // Thousandths move the bar in finer steps than percent would; the cast drops the rest,
            // so a fraction of 0.4567 gives 456.
            bar->setValue(static_cast<int>(fraction * 1000));
            bar->setTextVisible(false);
            bar->setFixedSize(70, 6);
            box->addWidget(bar);
            auto* percent = smallLabel(tr("%1").arg(QString::fromStdString(uploadPercentText(item_.phase.progress))));
            percent->setObjectName(QStringLiteral("Percent"));
            QFont font = percent->font();
            font.setStyleHint(QFont::Monospace);
            font.setFamilies({QStringLiteral("monospace")});
            percent->setFont(font);
            // A fixed width keeps the bar from shifting sideways as the percentage text changes
            // length.
            percent->setFixedWidth(34);
            percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            box->addWidget(percent);
            break;
        }
        case PublishPhase::Kind::done: box->addWidget(symbolLabel(PublishSymbol::checkmarkCircleFill, kGreen)); break;
        case PublishPhase::Kind::failed: {
            box->addWidget(symbolLabel(PublishSymbol::exclamationmarkTriangleFill, kOrange));
            auto* message = new platform::ElidedLabel(QString::fromStdString(item_.phase.message));
            message->setObjectName(QStringLiteral("FailureMessage"));
            message->setFont(platform::systemFont(11));
            QPalette orange = message->palette();
            orange.setColor(QPalette::WindowText, kOrange);
            message->setPalette(orange);
            // Keeps a long message from taking the room of the file name; the label shortens it
            // and the tooltip has it whole.
            message->setMaximumWidth(200);
            message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            box->addWidget(message);
            break;
        }
    }
    // The previous phase has left the layout by now, so appending puts the new one after the name
    // and the spacing.
    layout_->addWidget(phase_);
}

}  // namespace vt
