// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Publish/Window/PublishViewModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vt {

namespace platform {
class Subscription;
class UserDefaults;
}  // namespace platform

class PublishItemRow;

// What the sheet reaches outside its model.
struct PublishViewServices {
    platform::UserDefaults* defaults = nullptr;              // unset: the standard defaults
    std::function<void(const std::string&)> openLink;        // unset: the desktop's browser
    std::function<bool()> isDevelopmentEnvironment;          // unset: the process's iCloud environment
};

// The publish window's content: the album form, one row per photo and a footer with the
// status and buttons of the model's state. Return presses the default button, Escape the
// cancel button.
class PublishView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* sizeOptionKey = "PublishSizeOption";

    PublishView(std::shared_ptr<PublishViewModel> model, std::function<void()> onClose,
                PublishViewServices services = {}, QWidget* parent = nullptr);
    ~PublishView() override;

    PublishViewModel& model() const { return *model_; }

    // The size the picker shows, read from and written to the user defaults.
    PublishSizeOption sizeSelection() const;
    void setSizeSelection(PublishSizeOption option);

    QPushButton* defaultButton() const { return defaultButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The buttons of the footer, leading to trailing.
    std::vector<QPushButton*> buttons() const;

    // Return presses the default button, Escape the cancel button; false for other keys.
    bool handleKey(int key);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* formRow(const QString& label, QWidget* field);
    void updateForm();
    void updateItems();
    void updateFooter();
    QWidget* statusLine(QWidget* icon, const QString& message, const QColor& color);
    QWidget* donePanel(const PublishedGalleryEntry& entry);
    QPushButton* addButton(const QString& title, std::function<void()> action);
    platform::UserDefaults& defaults() const;
    void pressDefault();
    void pressCancel();

    std::shared_ptr<PublishViewModel> model_;
    std::function<void()> onClose_;
    PublishViewServices services_;

    QLineEdit* titleField_ = nullptr;
    QComboBox* sizePicker_ = nullptr;
    QComboBox* accessPicker_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* countLine_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<PublishItemRow*> rows_;
    QWidget* status_ = nullptr;
    QVBoxLayout* footerLayout_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
