// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurveField.h"

#include "Platform/UI/SystemFont.h"

namespace vt {

// Shows a value set from outside and passes typed text to commit_ on Return, starting disabled
// until setValue() brings a non-empty value.
ZUVEHSLCurveField::ZUVEHSLCurveField(const QString& identifier, std::function<void(const std::string&)> commit,
                                     QWidget* parent)
    : QLineEdit(parent), commit_(std::move(commit)) {
    setObjectName(identifier);
    setAccessibleName(identifier);
    setPlaceholderText(QString());
    setFont(platform::systemFont(11));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedWidth(52);
    setEnabled(false);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (commit_) commit_(text().toStdString());
    });
}

void ZUVEHSLCurveField::setValue(const QString& value) {
    // The typed draft stays until the shown value itself changes.
    if (shown_ && value == value_) return;
    // Lets the first call through even for an empty string, which equals the initial value_; after
    // that, equal values are skipped.
    shown_ = true;
    value_ = value;
    setText(value);
    setEnabled(!value.isEmpty());
}

}  // namespace vt
