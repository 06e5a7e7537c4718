// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <optional>

namespace vt {

// One checkbox row of the filter panel: the check symbol, an optional file-type symbol, the
// name and the count in parentheses. A click asks for the opposite selection.
class SimpleFilterItemView : public QAbstractButton {
    Q_OBJECT
public:
    SimpleFilterItemView(QString name, std::int64_t count, std::optional<QString> icon, bool isSelected,
                         std::function<void(bool)> setSelected, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    std::int64_t count() const { return count_; }
    bool isSelected() const { return isSelected_; }
    // "(12)"
    QString countText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    std::int64_t count_;
    std::optional<QString> icon_;
    bool isSelected_;
    std::function<void(bool)> setSelected_;
};

}  // namespace vt
