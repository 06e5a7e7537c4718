// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/FoldersPreferencesModel.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace vt {

class FolderLocationRowView;

// The "Folders" pane: the remembered locations (last folder opened, the favourites) with
// whether each can be opened now, and where the app keeps its data. Redrawn whenever its
// model changes; it edits nothing but access.
class FoldersPreferencesSection : public QWidget {
    Q_OBJECT
public:
    explicit FoldersPreferencesSection(std::unique_ptr<FoldersPreferencesModel> model, QWidget* parent = nullptr);

    FoldersPreferencesModel& model() { return *model_; }
    std::vector<FolderLocationRowView*> locationRows() const;

private:
    void rebuild();

    std::unique_ptr<FoldersPreferencesModel> model_;
    QVBoxLayout* locations_;
    QVBoxLayout* data_;
    platform::Subscription modelChanges_;
};

}  // namespace vt
