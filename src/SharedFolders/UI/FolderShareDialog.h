// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "SharedFolders/Flows/FolderShareDialogModel.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vt {

// Where other systems show their sharing panel: the invitation link with "Copy", the people
// invited so far, and a field to invite one more by e-mail address or phone number as
// "Can view" or "Can edit". Window-modal over its parent; names from peers are plain text.
class FolderShareDialog final : public QDialog {
    Q_OBJECT
public:
    FolderShareDialog(std::shared_ptr<FolderShareDialogModel> model, QWidget* parent);

    // Opens a dialog for the share over the active window (else the first visible main
    // window), window-modal; it deletes itself when closed.
    static FolderShareDialog* present(const cloud::Share& share, const std::filesystem::path& folder,
                                      FolderShareDialogModel::Services services);

    FolderShareDialogModel& model() { return *model_; }

private:
    void rebuildPeople();
    void refresh();
    void add();

    std::shared_ptr<FolderShareDialogModel> model_;
    platform::Subscription subscription_;
    std::uint64_t added_ = 0;
    std::vector<FolderShareDialogModel::Person> shownPeople_;
    QLineEdit* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QWidget* people_ = nullptr;
    QVBoxLayout* peopleLayout_ = nullptr;
    QLineEdit* address_ = nullptr;
    QComboBox* permission_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace vt
