// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/FolderLocationRowView.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsStyle.h"
#include "Panels/UI/Settings/SettingsSymbol.h"
#include "Platform/UI/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

// Lays out one folder row from a snapshot of its state: symbol, title over path, and an ending
// that depends on access and sandboxing. Nothing here updates later, so a change of access needs a
// new row. The grant callback is used only for an inaccessible folder in the sandbox.
FolderLocationRowView::FolderLocationRowView(const FolderLocationRow& row, bool sandboxed,
                                             std::function<void()> grant, QWidget* parent)
    : QWidget(parent) {
    using Access = FolderLocationRow::Access;
    const bool locked = row.access == Access::inaccessible;

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);

    symbol_ = locked ? QStringLiteral("lock.fill") : QStringLiteral("folder");
    QColor ink = locked ? settings::amber() : logpanel::secondary();
    // Still being tested: the folder symbol, faint, and nothing at the end of the row yet.
    if (row.access == Access::checking) ink = logpanel::whiteAt(0.25);
    auto* symbol = new settings::SymbolView(symbol_, ink, QSize(14, 14), this);
    line->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* title = settings::makeFormLabel(QString::fromStdString(row.title), this);
    texts->addWidget(title);
    auto* path = new platform::ElidedLabel(QString::fromStdString(row.url.string()), this);
    // Cutting at the left keeps the end of the path, the part that tells folders apart, in view;
    // the tooltip holds the whole path.
    path->setElideMode(Qt::ElideLeft);
    path->setFont(logpanel::monospaced(10));
    QPalette p = path->palette();
    p.setColor(QPalette::WindowText, logpanel::secondary());
    path->setPalette(p);
    path->setToolTip(QString::fromStdString(row.url.string()));
    texts->addWidget(path);
    // The stretch gives the texts all spare width, which pushes the button or label to the right
    // edge.
    line->addLayout(texts, 1);
    line->addSpacing(8);

    if (locked) {
        if (sandboxed) {
            grantButton_ = new QPushButton(QStringLiteral("Grant Access\u2026"), this);
            grantButton_->setFont(logpanel::font(11));
            // Moved, as this is the last use of grant. It must hold a callable: invoking an empty
            // std::function throws. With the row as context, the connection ends when the row is
            // destroyed.
            connect(grantButton_, &QPushButton::clicked, this, [grant = std::move(grant)] { grant(); });
            line->addWidget(grantButton_, 0, Qt::AlignVCenter);
        } else {
            line->addWidget(logpanel::makeLabel(QStringLiteral("missing"), logpanel::font(settings::kCaption),
                                                logpanel::secondary(), this),
                            0, Qt::AlignVCenter);
        }
    }
}

}  // namespace vt
