// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;
class QVariantAnimation;

namespace vt {

// A collapsible titled section of the filter panel. The whole header line is the hit area:
// a click toggles the expansion, which is kept elsewhere, with a 0.2 s ease-in-out animation.
// The body holds the rows and is present only while expanded.
class FilterSectionView : public QWidget {
    Q_OBJECT
public:
    FilterSectionView(QString title, bool isExpanded, std::function<void(bool)> setExpanded, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    bool isExpanded() const { return expanded_; }
    QWidget* header() const { return header_; }
    QWidget* body() const { return body_; }
    // Replaces the rows.
    void setRows(const std::vector<QWidget*>& rows);
    std::vector<QWidget*> rows() const;
    // Follows an expansion changed elsewhere, without animation.
    void setExpanded(bool expanded);

    static constexpr int kAnimationMilliseconds = 200;

private:
    void toggle();

    QString title_;
    bool expanded_;
    std::function<void(bool)> setExpanded_;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace vt
