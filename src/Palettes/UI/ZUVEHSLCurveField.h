// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

#include <functional>
#include <string>

namespace vt {

// A numeric field of the HSL-curves palette, 52 points wide with its text at the trailing
// edge: it shows `value` until the user types, hands the typed text to `commit` on Return,
// and takes `value` again whenever that changes. Disabled while `value` is empty.
class ZUVEHSLCurveField : public QLineEdit {
    Q_OBJECT
public:
    ZUVEHSLCurveField(const QString& identifier, std::function<void(const std::string& typed)> commit,
                      QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return value_; }

private:
    QString value_;
    bool shown_ = false;
    std::function<void(const std::string&)> commit_;
};

}  // namespace vt
