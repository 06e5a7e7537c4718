// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/FoldersPreferencesSection.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Panels/UI/Settings/FolderLocationRowView.h"
#include "Panels/UI/Settings/HeadTruncatedText.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

namespace {

// "label … value" inside a section.
QWidget* labelledValue(const QString& label, QWidget* value) {
    // Has no parent yet: the layout the caller adds it to takes ownership, and the value widget
    // becomes a child of the row.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(settings::makeFormLabel(label, row), 0, Qt::AlignTop);
    line->addStretch(1);
    value->setParent(row);
    line->addWidget(value, 0, Qt::AlignTop);
    return row;
}

}  // namespace

FoldersPreferencesSection::FoldersPreferencesSection(std::unique_ptr<FoldersPreferencesModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* remembered = new settings::FormSection(QStringLiteral("Remembered locations"), this);
    auto* locationsBox = new QWidget;
    // Each list gets a box and layout of its own, so rebuild() can empty the contents while the
    // titled sections around them stay in place.
    locations_ = new QVBoxLayout(locationsBox);
    locations_->setContentsMargins(0, 0, 0, 0);
    locations_->setSpacing(10);
    remembered->addRow(locationsBox);
    column->addWidget(remembered);

    auto* data = new settings::FormSection(QStringLiteral("Data"), this);
    auto* dataBox = new QWidget;
    data_ = new QVBoxLayout(dataBox);
    data_->setContentsMargins(0, 0, 0, 0);
    data_->setSpacing(8);
    data->addRow(dataBox);
    column->addWidget(data);

    // modelChanges_ is declared after model_, so it is destroyed first and the subscription is
    // released while the model still exists.
    modelChanges_ = model_->changed().subscribe([this] { rebuild(); });
    rebuild();
}

// Collects the rows in display order, the last folder before the favourites. The cast yields null
// for the "none" line and the note about missing favourites, so both are skipped.
std::vector<FolderLocationRowView*> FoldersPreferencesSection::locationRows() const {
    std::vector<FolderLocationRowView*> rows;
    for (int i = 0; i < locations_->count(); ++i)
        if (auto* row = qobject_cast<FolderLocationRowView*>(locations_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

// Recreates the contents of both sections from the model, on construction and on each model
// change. Pointers obtained from locationRows() are stale after this.
void FoldersPreferencesSection::rebuild() {
    // Old rows go later: a grant button's click may be what led here.
    logpanel::clearLayout(locations_);
    logpanel::clearLayout(data_);
    const bool sandboxed = model_->isSandboxed();
    // Each grant callback copies its row, because the model may replace its own rows before the
    // prompt runs. Using this as the timer's context drops the call if the section is destroyed
    // first.
    auto addLocation = [&](const FolderLocationRow& row) {
        // The prompt is modal: it runs on the next turn of the event loop rather than inside
        // the click of a button that the redraw after the grant replaces.
        auto grant = [this, row] { QTimer::singleShot(0, this, [this, row] { model_->grantAccess(row); }); };
        locations_->addWidget(new FolderLocationRowView(row, sandboxed, grant));
    };

    if (const auto& last = model_->lastFolder()) {
        addLocation(*last);
    } else {
        locations_->addWidget(labelledValue(QStringLiteral("Last folder opened"),
                                            logpanel::makeLabel(QStringLiteral("none"), logpanel::font(settings::kCaption),
                                                                logpanel::secondary())));
    }
    if (model_->favourites().empty()) {
        locations_->addWidget(settings::makeNote(QStringLiteral("No favourites in the sidebar yet.")));
    } else {
        for (const FolderLocationRow& row : model_->favourites()) addLocation(row);
    }

    // The path takes at most two lines and loses characters from its head when it needs more.
    auto* path = new HeadTruncatedText(QString::fromStdString(model_->applicationDataText()), 2);
    path->setFont(logpanel::monospaced(10));
    // An explicit minimum takes precedence over the widget's own hint of 60, so a narrow pane
    // cannot squeeze the path below 120 pixels.
    path->setMinimumWidth(120);
    path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    data_->addWidget(labelledValue(QStringLiteral("Application data"), path));
    data_->addWidget(settings::makeNote(QString::fromStdString(model_->dataNote())));
}

}  // namespace vt
