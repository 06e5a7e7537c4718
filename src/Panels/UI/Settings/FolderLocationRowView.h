// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/FoldersPreferencesModel.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace vt {

// One remembered location: folder symbol (amber lock when it cannot be opened), title and
// full path (truncated at its head), and, when it cannot be opened, "Grant Access…" in the
// sandbox or "missing" outside it.
class FolderLocationRowView : public QWidget {
    Q_OBJECT
public:
    FolderLocationRowView(const FolderLocationRow& row, bool sandboxed, std::function<void()> grant,
                          QWidget* parent = nullptr);

    // Null unless the row offers it.
    QPushButton* grantButton() const { return grantButton_; }
    const QString& symbolName() const { return symbol_; }

private:
    QPushButton* grantButton_ = nullptr;
    QString symbol_;
};

}  // namespace vt
