// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Accessibility/PBRawAXItem.h"

#include <QAccessible>
#include <QPointer>
#include <QRect>
#include <QVariant>

#include <optional>
#include <string>

namespace vt {

class PBSkiaRawEditView;

// One control of the edit view's self-drawn panel as an accessibility element. It refreshes
// its item from the view before answering any state question and acts through the view as a
// click or a slider drag would. Without its view it answers zero frames and does nothing.
class PBRawAXElement {
public:
    explicit PBRawAXElement(PBSkiaRawEditView* view);
    ~PBRawAXElement();
    PBRawAXElement(const PBRawAXElement&) = delete;
    PBRawAXElement& operator=(const PBRawAXElement&) = delete;

    // Takes the item and the role, label, identifier and limits that follow from it.
    void adoptItem(const PBRawAXItem& item);
    void refresh();
    const PBRawAXItem& item() const { return item_; }

    QAccessible::Role role() const { return role_; }
    const std::string& label() const { return item_.label; }
    const std::string& identifier() const { return item_.identifier; }
    const std::string& help() const { return help_; }
    float minimumValue() const { return minimum_; }
    float maximumValue() const { return maximum_; }

    // Screen rectangle of the visible part.
    QRect accessibilityFrame();
    bool isSelected();
    bool isEnabled();
    // 0/1 for check boxes and tools, the number for sliders, else the value text (none when
    // empty).
    QVariant accessibilityValue();
    std::optional<std::string> accessibilityValueDescription();
    void setAccessibilityValue(const QVariant& value);
    bool performPress();
    bool performIncrement();
    bool performDecrement();

    PBSkiaRawEditView* view() const { return view_.data(); }
    void setView(PBSkiaRawEditView* view) { view_ = view; }

    // The platform interface registered for this element (0 until asked for).
    QAccessible::Id accessibleId();

private:
    bool stepSlider(float direction);

    PBRawAXItem item_;
    QPointer<PBSkiaRawEditView> view_;
    QAccessible::Role role_ = QAccessible::Button;
    std::string help_;
    float minimum_ = 0, maximum_ = 0;
    QAccessible::Id id_ = 0;
};

// Makes the edit view and its panel elements reachable through Qt's accessibility layer
// (once per process).
void pbInstallRawEditAccessibility();

}  // namespace vt
