// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/XMPDataView.h"

#include "Browser/Selection/SelectionManager.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Panels/XMPDataSummary.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/Workspace/Workspace.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// The orange bar of a develop row, growing from the centre.
class DevelopBar : public QWidget {
public:
    explicit DevelopBar(double value) : value_(value) { setFixedSize(84, 3); }

protected:
    // The track fills the widget, and developBarSpan turns the value and the widget's width into
    // the left edge and length of the bar over it. The radius of 1.5 is half the height of 3,
    // which makes the ends round.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        p.fillPath(track, logpanel::whiteAt(0.12));
        const auto [x, w] = developBarSpan(value_, width());
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 0, w, height()), 1.5, 1.5);
        p.fillPath(bar, logpanel::orange());
    }

private:
    double value_;
};

// The text colour and font go in through makeLabel; the style sheet adds only the outline and
// padding, so the outline can have an alpha of its own.
QLabel* chipLabel(const QString& text, const QColor& colour, const QColor& outline, const QFont& font) {
    auto* label = logpanel::makeLabel(text, font, colour);
    label->setStyleSheet(QString("QLabel { border: 1px solid %1; border-radius: 9px; padding: 3px 8px; }")
                             .arg(logpanel::css(outline)));
    return label;
}

// Callers pass the title in normal case. Letter spacing is set on a copy of the label's font,
// which must be put back with setFont to take effect.
QLabel* cardTitle(const char* title) {
    auto* label = logpanel::makeLabel(QString(title).toUpper(), logpanel::font(10, QFont::Bold), logpanel::secondary());
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    return label;
}

QString dateText(Date date) {
    // Anything finer than a millisecond is dropped. The result is shown in the local time zone,
    // which fromMSecsSinceEpoch uses by default; the locale supplies the month name, while the
    // order of day, month and year is fixed.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QLocale locale;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    // A medium date ("5 May 2024") and a short time.
    return locale.toString(dt.date(), "d MMM yyyy") + ", " + locale.toString(dt.time(), QLocale::ShortFormat);
}

}  // namespace

// Rebuilds the whole column whenever the model's state or the selected image changes. Both
// subscriptions are in place before start(), so a state the model publishes from then on reaches
// rebuild(). The closing rebuild() fills the column even when no notification has come yet. The
// callbacks capture this, so the subscriptions must not outlive the view.
XMPDataView::XMPDataView(SelectionManager& selection, XMPDataViewModel::Loader loader, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<XMPDataViewModel>(selection, std::move(loader))),
      column_(new logpanel::ScrollColumn(12, 12, this)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(column_);
    stateSubscription_ = model_->state().subscribe([this](const XMPDataState&) { rebuild(); });
    selectionSubscription_ = selection.selectedImageURL().subscribe([this](const auto&) { rebuild(); });
    model_->start();
    rebuild();
}

XMPDataView::~XMPDataView() = default;

// Clears the column and builds it again from the model's current state, from the header card down
// to the footer; there is no partial update. Parts without data are left out instead of being
// shown empty. Whatever the user changes in these widgets is lost on the next call unless it is
// kept in the model, as the open state of the raw XML is.
void XMPDataView::rebuild() {
    column_->clear();
    auto* column = column_->column();
    const std::optional<ImageFile> file = model_->selectedImageFile();
    if (!file) {
        auto* text = logpanel::makeLabel("Select an image to view XMP data", logpanel::font(logpanel::kBody),
                                         logpanel::secondary());
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumHeight(200);
        // The stretch lets the message take the free height, so it stands centred in the panel;
        // the return leaves it as the only content.
        column->addWidget(text, 1);
        return;
    }
    const XMPDataState& state = model_->state().get();
    const auto& meta = state.xmpMetadata;
    // These pointers look into the model's state and are null when that part of the metadata is
    // missing, so each card tests the one it reads. They are meant for this call only: a lambda
    // that runs later has to copy what it needs.
    const CameraRawSettings* crs = meta && meta->cameraRawSettings ? &*meta->cameraRawSettings : nullptr;
    const BasicXMPMetadata* basic = meta && meta->basic ? &*meta->basic : nullptr;

    // Header card.
    auto* header = new logpanel::Card(logpanel::controlBackground(), 8, 10, 4);
    header->column()->addWidget(logpanel::makeLabel(QString::fromStdString(file->url().filename().string()),
                                                    logpanel::font(14, QFont::DemiBold), logpanel::label()));
    auto* folder = new platform::ElidedLabel(QString::fromStdString(file->url().parent_path().string()) + "/");
    // Cuts a long path at its start, so the folders nearest the file stay readable.
    folder->setElideMode(Qt::ElideLeft);
    folder->setFont(logpanel::font(logpanel::kCaption2));
    QPalette fp = folder->palette();
    fp.setColor(QPalette::WindowText, logpanel::secondary());
    folder->setPalette(fp);
    header->column()->addWidget(folder);
    if (basic && basic->modifyDate) {
        header->column()->addWidget(logpanel::makeLabel("Modified " + dateText(*basic->modifyDate),
                                                        logpanel::font(logpanel::kCaption2), logpanel::secondary()));
    }
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->setContentsMargins(0, 4, 0, 0);
    if (state.xmpFileExists) {
        auto* sidecar = new QPushButton(logpanel::symbolGlyph("doc.text.fill") + " " +
                                        QString::fromStdString(std::filesystem::path(state.xmpFilePath).filename().string()));
        sidecar->setFlat(true);
        sidecar->setCursor(Qt::PointingHandCursor);
        sidecar->setFont(logpanel::font(logpanel::kCaption2));
        sidecar->setToolTip("Show sidecar in File Manager");
        QColor outline = logpanel::orange();
        outline.setAlphaF(0.5f);
        sidecar->setStyleSheet(QString("QPushButton { color: %1; border: 1px solid %2; border-radius: 9px; padding: 3px 8px; }")
                                   .arg(logpanel::css(logpanel::orange()), logpanel::css(outline)));
        // The click comes long after this call has ended, so the handler keeps its own copy of the
        // path instead of a reference into the state.
        const std::filesystem::path path = state.xmpFilePath;
        connect(sidecar, &QPushButton::clicked, this,
                [path] { (void)platform::Workspace::activateFileViewerSelecting({path}); });
        chips->addWidget(sidecar);
    } else {
        QColor outline = logpanel::secondary();
        // Scales the alpha instead of replacing it, because the colour may already be translucent:
        // an alpha of 0.6 becomes 0.21.
        outline.setAlphaF(0.35f * outline.alphaF());
        chips->addWidget(chipLabel("No sidecar", logpanel::secondary(), outline, logpanel::font(logpanel::kCaption2)));
    }
    if (const auto& origin = state.aliasOrigin) {
        QColor outline = logpanel::secondary();
        outline.setAlphaF(0.35f * outline.alphaF());
        auto* alias = chipLabel("alias of " + QString::fromStdString(*origin), logpanel::secondary(), outline,
                                logpanel::font(logpanel::kCaption2));
        // Repeats the origin without the leading words, for when the chip has too little room for
        // it.
        alias->setToolTip(QString::fromStdString(*origin));
        chips->addWidget(alias);
    }
    chips->addStretch(1);
    header->column()->addLayout(chips);
    column->addWidget(header);

    // Develop card.
    if (crs && crs->hasSettings) {
        const auto rows = developSummaryRows(*crs);
        // Settings can be present and still yield no rows; the card is then left out, so its title
        // never stands alone.
        if (!rows.empty()) {
            auto* card = new logpanel::Card(logpanel::whiteAt(0.04), 8, 10, 4);
            card->column()->addWidget(cardTitle("Develop"));
            for (const auto& r : rows) {
                auto* line = new QHBoxLayout;
                line->setSpacing(8);
                line->setContentsMargins(0, 2, 0, 2);
                auto* key = logpanel::makeLabel(QString::fromStdString(r.label), logpanel::font(11), logpanel::secondary());
                // One width for all keys lines the values up in a column.
                key->setFixedWidth(92);
                line->addWidget(key);
                // rfind with position 0 tests only the start of the text: "+0.35" turns orange,
                // while "-12" or "5500" keeps the normal colour.
                line->addWidget(logpanel::makeLabel(QString::fromStdString(r.value), logpanel::monospaced(12),
                                                    r.value.rfind('+', 0) == 0 ? logpanel::orange() : logpanel::label()));
                line->addStretch(1);
                // The bar is optional. The stretch before it keeps the bars at the right edge
                // whatever the length of the value.
                if (r.bar) line->addWidget(new DevelopBar(*r.bar));
                card->column()->addLayout(line);
            }
            column->addWidget(card);
        }
    }

    // Look card.
    if (crs) {
        const auto looks = lookChips(*crs);
        if (!looks.empty()) {
            auto* card = new logpanel::Card(logpanel::whiteAt(0.04), 8, 10, 6);
            card->column()->addWidget(cardTitle("Look"));
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            for (const auto& chip : looks) {
                auto* c = new logpanel::Card(logpanel::whiteAt(0.07), 6, 0, 0);
                auto* cl = new QHBoxLayout;
                cl->setContentsMargins(8, 4, 8, 4);
                cl->setSpacing(4);
                // A look that is switched off stays in the list, with both its tag and its value
                // in the secondary colour.
                cl->addWidget(logpanel::makeLabel(QString::fromStdString(chip.tag), logpanel::font(9, QFont::DemiBold),
                                                  chip.enabled ? logpanel::orange() : logpanel::secondary()));
                cl->addWidget(logpanel::makeLabel(QString::fromStdString(chip.value), logpanel::monospaced(11),
                                                  chip.enabled ? logpanel::label() : logpanel::secondary()));
                // The chip's padding comes from the margins of cl alone; margins on the column
                // around it would add to them.
                c->column()->setContentsMargins(0, 0, 0, 0);
                c->column()->addLayout(cl);
                row->addWidget(c);
            }
            row->addStretch(1);
            card->column()->addLayout(row);
            column->addWidget(card);
        }
    }

    // Rating card.
    if (basic) {
        const auto stars = ratingStars(basic->rating);
        // Stars or a label alone is enough for the card, and each is added below only if present.
        if (stars || basic->label) {
            auto* card = new logpanel::Card(logpanel::whiteAt(0.04), 8, 10, 6);
            card->column()->addWidget(cardTitle("Rating"));
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            if (stars) {
                row->addWidget(logpanel::makeLabel(QString::fromStdString(*stars), logpanel::font(13), logpanel::orange()));
            }
            if (basic->label) {
                auto* label = logpanel::makeLabel(QString::fromStdString(*basic->label), logpanel::font(logpanel::kCaption),
                                                  logpanel::label());
                label->setStyleSheet(QString("QLabel { background: %1; border-radius: 8px; padding: 2px 8px; }")
                                         .arg(logpanel::css(logpanel::whiteAt(0.1))));
                row->addWidget(label);
            }
            row->addStretch(1);
            card->column()->addLayout(row);
            column->addWidget(card);
        }
    }

    // Raw XML.
    if (!state.rawXML.empty()) {
        auto* box = new logpanel::Card(logpanel::blackAt(0.25), 6, 8, 0);
        // Shows the text as displayedRawXML returns it, while the line count in the title below is
        // taken from the raw XML itself, so the two need not agree.
        auto* text = logpanel::makeLabel(QString::fromStdString(displayedRawXML(state.rawXML)), logpanel::monospaced(10),
                                         logpanel::label(), nullptr, true);
        text->setWordWrap(true);
        box->column()->addWidget(text);
        auto* disclosure = new logpanel::Disclosure(
            QString("Raw XML (%1 lines)").arg(qlonglong(rawXMLLineCount(state.rawXML))), model_->showXML().get(), box);
        // Stores the open state in the model. rebuild() passes it to the next Disclosure, so the
        // section stays as the user left it when another image is selected.
        connect(disclosure, &logpanel::Disclosure::toggled, this, [this](bool open) { model_->showXML().set(open); });
        column->addWidget(disclosure);
    }

    // Footer.
    if (crs && (crs->version || crs->processVersion)) {
        // Either version is enough for the footer. It is a bare layout without a card, so its side
        // margins of 4 are set here.
        auto* footer = new QHBoxLayout;
        footer->setContentsMargins(4, 0, 4, 0);
        auto* versions = new platform::ElidedLabel(QString::fromStdString(xmpFooterText(*crs)));
        versions->setFont(logpanel::font(9));
        QPalette vp = versions->palette();
        vp.setColor(QPalette::WindowText, logpanel::secondary());
        versions->setPalette(vp);
        versions->setToolTip(versions->text());
        footer->addWidget(versions, 1);  // takes the free width and gives it up first
        footer->addWidget(logpanel::makeLabel("Camera Raw compatible", logpanel::font(9), logpanel::secondary()));
        column->addLayout(footer);
    }
}

}  // namespace vt
