// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/EXIFView.h"

#include "Browser/Selection/SelectionManager.h"
#include "Panels/EXIFSummary.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Platform/UI/ElidedLabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

namespace {

// An EXIF date ("2018:10:27 13:27:23", no zone) in the user's locale, as the camera's clock read.
std::optional<std::string> localizedEXIFDate(const std::string& exifDate) {
    // A date that does not fit the pattern or the calendar gives no value: "0000:00:00 00:00:00"
    // fails because there is no month 0.
    const QDateTime when = QDateTime::fromString(QString::fromStdString(exifDate), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!when.isValid()) return std::nullopt;
    // Without a zone name: the file has none, so the long date-time form would invent one.
    const QLocale locale;
    // The short time form drops the seconds, so 13:27:23 becomes 1:27 PM in a US English locale.
    return (locale.toString(when.date(), QLocale::LongFormat) + QLatin1Char(' ') +
            locale.toString(when.time(), QLocale::ShortFormat))
        .toStdString();
}

// Without a size the top row holds the name alone.
QWidget* fileCard(const std::filesystem::path& url, const std::optional<std::string>& size) {
    auto* card = new logpanel::Card(logpanel::controlBackground(), 8, 10, 3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = logpanel::makeLabel(QString::fromStdString(url.filename().string()), logpanel::font(14, QFont::DemiBold),
                                     logpanel::label());
    // Baseline alignment puts the 14-point name and the smaller size text on one line of writing.
    top->addWidget(name, 0, Qt::AlignBaseline);
    if (size) {
        top->addWidget(logpanel::makeLabel(QString::fromStdString(*size), logpanel::font(logpanel::kCaption),
                                           logpanel::secondary()),
                       0, Qt::AlignBaseline);
    }
    top->addStretch(1);
    card->column()->addLayout(top);
    auto* path = new platform::ElidedLabel(QString::fromStdString(url.string()));
    path->setElideMode(Qt::ElideMiddle);
    path->setFont(logpanel::font(logpanel::kCaption2));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label may cut the middle out of the path, so the tooltip carries it whole.
    path->setToolTip(QString::fromStdString(url.string()));
    // This label is not made by makeLabel(), so its colour has to be set in the palette here.
    QPalette p = path->palette();
    p.setColor(QPalette::WindowText, logpanel::secondary());
    path->setPalette(p);
    card->column()->addWidget(path);
    return card;
}

QWidget* sectionCard(const EXIFSection& section) {
    auto* card = new logpanel::Card(logpanel::whiteAt(0.04), 8, 10, 6);
    card->column()->addWidget(logpanel::makeLabel(logpanel::symbolGlyph(QString::fromStdString(section.icon)) + "  " +
                                                      QString::fromStdString(section.title),
                                                  logpanel::font(11, QFont::DemiBold), logpanel::secondary()));
    for (const auto& [label, value] : section.rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* key = logpanel::makeLabel(QString::fromStdString(label), logpanel::font(11), logpanel::secondary());
        // The same key width in every row makes the values line up from one card to the next.
        key->setFixedWidth(92);
        row->addWidget(key, 0, Qt::AlignBaseline);
        auto* text = logpanel::makeLabel(QString::fromStdString(value), logpanel::font(12), logpanel::label(), nullptr, true);
        // The value takes the rest of the row and wraps, so a long one makes the card taller
        // instead of wider.
        text->setWordWrap(true);
        row->addWidget(text, 1, Qt::AlignBaseline);
        card->column()->addLayout(row);
    }
    return card;
}

// Stacks each key above its value, giving both the full width. All rows are built even when the
// list starts folded, so 200 entries cost 400 labels on each rebuild.
QWidget* metadataList(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto* list = new QWidget;
    auto* l = new QVBoxLayout(list);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    for (const auto& [key, value] : entries) {
        auto* row = new QWidget;
        auto* rl = new QVBoxLayout(row);
        rl->setContentsMargins(12, 4, 12, 4);
        rl->setSpacing(2);
        rl->addWidget(logpanel::makeLabel(QString::fromStdString(key), logpanel::font(logpanel::kCaption), logpanel::secondary()));
        auto* v = logpanel::makeLabel(QString::fromStdString(value), logpanel::monospaced(11), logpanel::label(), nullptr, true);
        v->setWordWrap(true);
        rl->addWidget(v);
        l->addWidget(row);
    }
    return list;
}

}  // namespace

EXIFView::EXIFView(SelectionManager& selection, EXIFViewModel::Reader reader, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<EXIFViewModel>(selection, std::move(reader))),
      column_(new logpanel::ScrollColumn(12, 14, this)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(column_);
    // Both subscriptions are in place before start(), so a result published from then on reaches
    // rebuild(). The direct call at the end fills the pane even if nothing is published.
    propsSubscription_ = model_->props().subscribe([this](const ValueMap&) { rebuild(); });
    // The file card follows the selection at once; the rest when the read ends.
    selectionSubscription_ = selection.selectedImageURL().subscribe([this](const auto&) { rebuild(); });
    model_->start();
    rebuild();
}

// Members are destroyed in reverse order of declaration, so both subscriptions end before model_,
// whose properties one of them follows.
EXIFView::~EXIFView() = default;

// Throws the whole column away and builds it anew from the model's present state, so it can be
// called at any time and in any order by either subscription. It ends early in two cases: no file
// gives the placeholder, and a file without properties gives its card and one line of text.
void EXIFView::rebuild() {
    column_->clear();
    auto* column = column_->column();
    const std::optional<ImageFile> file = model_->selectedImageFile();
    if (!file) {
        auto* placeholder = new QWidget;
        auto* pl = new QVBoxLayout(placeholder);
        pl->setSpacing(16);
        pl->setAlignment(Qt::AlignCenter);
        auto* icon = logpanel::makeLabel(logpanel::symbolGlyph("info.circle"), logpanel::font(48), logpanel::secondary());
        icon->setAlignment(Qt::AlignCenter);
        pl->addWidget(icon);
        auto* text = logpanel::makeLabel("Select an image to view EXIF data", logpanel::font(logpanel::kBody),
                                         logpanel::secondary());
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        pl->addWidget(text);
        // The stretch gives the placeholder the full height of the pane, which lets its own layout
        // centre the icon and text.
        column->addWidget(placeholder, 1);
        return;
    }
    const ValueMap& props = model_->props().get();
    // The name and path come from the selected file, the dimensions from the properties, so the
    // card can stand before there are any.
    column->addWidget(fileCard(file->url(), exifDimensionSummary(props)));
    if (props.empty()) {
        auto* none = logpanel::makeLabel("No metadata available", logpanel::font(logpanel::kBody), logpanel::secondary());
        none->setContentsMargins(4, 0, 4, 0);
        column->addWidget(none);
        return;
    }
    // The date formatter is passed in, which keeps locale handling in this view. A section without
    // rows is skipped, or its card would show a bare title.
    for (const EXIFSection& section : buildEXIFSections(props, localizedEXIFDate)) {
        if (!section.rows.empty()) column->addWidget(sectionCard(section));
    }
    // The title counts the same entries that the list shows, so 42 rows read "All metadata (42)".
    const auto entries = flattenedEXIFProperties(props);
    auto* disclosure = new logpanel::Disclosure(QString("All metadata (%1)").arg(qlonglong(entries.size())), showRaw_,
                                                metadataList(entries));
    // The disclosure is deleted on every rebuild. showRaw_ outlives it and is handed to the next
    // one, so a list opened for one image is still open for the next.
    connect(disclosure, &logpanel::Disclosure::toggled, this, [this](bool open) { showRaw_ = open; });
    column->addWidget(disclosure);
}

}  // namespace vt
