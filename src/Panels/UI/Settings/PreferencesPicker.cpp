// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/PreferencesPicker.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsStyle.h"

namespace vt::settings {

// Fills a combo box from a list of titles and values, selects the entry that equals the stored
// value, and reports each later pick by its value.
QComboBox* makePicker(std::span<const PreferenceChoice> choices, const std::string& current,
                      std::function<void(const std::string&)> store, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setFont(logpanel::font(kFormText));
    picker->setFocusPolicy(Qt::TabFocus);
    int selected = -1;
    for (const PreferenceChoice& choice : choices) {
        if (current == choice.value) selected = picker->count();
        picker->addItem(QString::fromUtf8(choice.title), QString::fromUtf8(choice.value));
    }
    // Needed even when nothing matched: the first item added to an empty combo box becomes
    // current, and -1 undoes that.
    picker->setCurrentIndex(selected);
    // activated comes from user picks only, so setting the index in code stores nothing.
    QObject::connect(picker, qOverload<int>(&QComboBox::activated), picker,
                     [picker, store = std::move(store)](int index) {
                         if (index >= 0) store(picker->itemData(index).toString().toStdString());
                     });
    return picker;
}

}  // namespace vt::settings
