// SPDX-License-Identifier: GPL-3.0-or-later
// The edit view's panel as accessibility elements: the item list, and the actions that
// elements perform through the view exactly as clicks and slider drags would.
#include "Develop/Core/DevelopSliders.h"
#include "SkiaRaw/UI/PBRawAXElement.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <QAccessible>
#include <QWindow>

#include <algorithm>

namespace vt {

// Turns the drawn panel into accessibility elements and carries out what those elements ask for.
// The item list is rebuilt from the refreshed edit state and the current layout, while elements
// are kept in axElements_ by identifier, so a control keeps its object from one rebuild to the
// next. Slider changes look up that same map to find the element to announce. Revealing a control
// scrolls the panel, so rectangles taken before it are stale and the layout has to be fetched
// again.
std::vector<PBRawAXItem> PBSkiaRawEditView::axItems() {
    pbRefreshEditState();
    const PBRawLayout layout = currentLayout();
    PBRawAXInputs inputs;
    for (int i = 0; i < 4; ++i) inputs.headerToolRects[static_cast<std::size_t>(i)] = headerToolRectAtIndex(i, layout);
    inputs.headerPresetRect = headerPresetRectForLayout(layout);
    inputs.profileDropdown = model_.profiles().profileDropdownRectForLayout(layout);
    inputs.profileDisplayNames = profileDisplayNames();
    inputs.selectedProfileDisplayName = model_.profiles().profileDisplayNameAt(model_.profiles().profileIndex());
    return pbRawAXItems(drawState_, layout, inputs);
}

bool PBSkiaRawEditView::axRefreshItem(PBRawAXItem& item) {
    for (PBRawAXItem& current : axItems())
        if (current.identifier == item.identifier) {
            // The list is a temporary that lives until the loop ends, so its entry can be moved
            // out; without a match the caller's item stays untouched.
            item = std::move(current);
            return true;
        }
    return false;
}

QRect PBSkiaRawEditView::axScreenRectFor(const PBRawRect& r) const {
    if (r.isEmpty() || !window() || !window()->windowHandle()) return {};
    const QPoint topLeft = mapToGlobal(QPointF(r.left, r.top)).toPoint();
    const QPoint bottomRight = mapToGlobal(QPointF(r.right, r.bottom)).toPoint();
    // This QRect constructor takes the last pixel inside, not the edge: screen edges 110 and 130
    // become 110 to 129, width 20.
    return QRect(topLeft, bottomRight - QPoint(1, 1));
}

float PBSkiaRawEditView::axSliderValue(int index) const {
    if (index < 0 || index >= kDevelopSliderCount) return 0;
    return model_.develop().adjust()[static_cast<std::size_t>(index)];
}

// Scrolls just far enough to leave 8 pixels of margin. With a viewport of 100 to 500 and a
// rectangle of 520 to 540, the amount is 540 - 500 + 8 = 48.
void PBSkiaRawEditView::axRevealRect(const PBRawRect& r) {
    const PBRawRect viewport = currentLayout().viewportRect;
    float amount = 0;
    if (r.top < viewport.top)
        amount = r.top - viewport.top - 8;
    else if (r.bottom > viewport.bottom)
        amount = r.bottom - viewport.bottom + 8;
    if (amount == 0) return;
    model_.panelScroll += amount;
    clampPanelScroll();
    setNeedsRender();
    // The curve widget rides on the panel.
    pbHostCurveFrameChanged();
}

void PBSkiaRawEditView::axSetSlider(int index, float value) {
    if (index < 0 || index >= kDevelopSliderCount) return;
    const DevelopSlider& slider = pbDevelopSliderTable()[static_cast<std::size_t>(index)];
    value = std::clamp(value, slider.minimum, slider.maximum);
    // Compared after clamping, so a request beyond the end of a slider already at that end causes
    // no scroll, commit or event.
    if (value == axSliderValue(index)) return;
    axRevealRect(currentLayout().sliderRows[static_cast<std::size_t>(index)]);
    model_.develop().setSlider(index, value);
    // Ends a pointer drag in progress, whose next move would overwrite this value.
    dragIndex_ = -1;
    setNeedsRender();
    scheduleScopeUpdate();
    notifyAdjustmentsChanged();
    const auto it = axElements_.find(std::string("slider.") + slider.name);
    if (it != axElements_.end()) {
        ++axValueChangePosts_;
        if (QAccessible::isActive())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second->accessibleId())) {
                QAccessibleValueChangeEvent event(iface, value);
                QAccessible::updateAccessibility(&event);
            }
    }
}

void PBSkiaRawEditView::postAXLayoutChanged() {
    ++axLayoutChangePosts_;
    if (QAccessible::isActive()) {
        // Qt's event for "the children changed": controls came, went or moved.
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// Codes from 100 up are profile rows, so 103 selects profile 3; lower ones are the button codes of
// fireButton.
void PBSkiaRawEditView::axPerformCode(int code) {
    cancelCamAnimation();
    RawOutputProfiles& profiles = model_.profiles();
    if (code >= 100) {
        profiles.closeProfileDropdown();
        const int index = code - 100;
        if (index < profiles.count()) {
            const int before = profiles.profileIndex();
            profiles.selectProfileIndex(index);
            if (profiles.profileIndex() != before) notifyAdjustmentsChanged();
        }
        setNeedsRender();
        postAXLayoutChanged();
        return;
    }
    if (rectForButton(code, currentLayout()).isEmpty()) return;
    axRevealRect(rectForButton(code, currentLayout()));
    // The panel may have scrolled.
    const PBRawLayout layout = currentLayout();
    // fireButton tests the point against the layout it is given, so both must date from after the
    // scroll.
    const PBRawRect r = rectForButton(code, layout);
    // Code 4 toggles the list itself: closed here first, it would open again.
    if (code != 4 && profiles.isDropdownOpen()) profiles.closeProfileDropdown();
    pressedButton_ = 0;
    dragIndex_ = -1;
    fireButton(code, (r.left + r.right) / 2, (r.top + r.bottom) / 2, Qt::NoModifier, layout);
    setNeedsRender();
    postAXLayoutChanged();
}

const std::vector<std::shared_ptr<PBRawAXElement>>& PBSkiaRawEditView::accessibilityChildren() {
    std::map<std::string, std::shared_ptr<PBRawAXElement>> elements;
    std::vector<std::shared_ptr<PBRawAXElement>> children;
    for (const PBRawAXItem& item : axItems()) {
        std::shared_ptr<PBRawAXElement> element;
        const auto it = axElements_.find(item.identifier);
        if (it != axElements_.end()) element = it->second;
        else element = std::make_shared<PBRawAXElement>(this);
        element->adoptItem(item);
        // The map takes its copy before the move below, which leaves this pointer null.
        elements[item.identifier] = element;
        children.push_back(std::move(element));
    }
    // Replacing the whole map drops the elements whose identifiers are gone.
    axElements_ = std::move(elements);
    axChildren_ = std::move(children);
    return axChildren_;
}

std::shared_ptr<PBRawAXElement> PBSkiaRawEditView::accessibilityHitTest(const QPoint& screenPoint) {
    // The children were just built from the current state: their items need no refresh.
    for (const auto& child : accessibilityChildren())
        if (axScreenRectFor(child->item().visibleRect).contains(screenPoint)) return child;
    return nullptr;
}

}  // namespace vt
