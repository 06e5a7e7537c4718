// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBRawAXElement.h"

#include "Develop/Core/DevelopSliders.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <QAccessibleInterface>
#include <QAccessibleWidget>

namespace vt {

namespace {

// Makes the self-drawn controls of the edit view reachable for assistive tools. The installed
// factory wraps the view in an EditViewInterface, which finds its children through the id of each
// PBRawAXElement; asking for that id the first time registers an ElementInterface that forwards
// questions and actions to the element. The element refreshes its item from the view before it
// reports state, and acts by calling back into the view. childCount asks the view for its
// children, while child and indexOfChild read lastAccessibilityChildren, so their indexes refer to
// that list.
QAccessible::Role roleFor(int kind) {
    switch (kind) {
    case kPBRawAXImage:
        return QAccessible::Graphic;
    case kPBRawAXSlider:
        return QAccessible::Slider;
    case kPBRawAXCheckRow:
    case kPBRawAXToggle:
        return QAccessible::CheckBox;
    case kPBRawAXTool:
        return QAccessible::RadioButton;
    case kPBRawAXPopUp:
        return QAccessible::ComboBox;
    case kPBRawAXMenuItem:
        return QAccessible::MenuItem;
    default:
        return QAccessible::Button;
    }
}

// Goes by the stored type, not by what could be converted: the string "5" is refused, so text sent
// by a tool cannot move a slider.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

}  // namespace

PBRawAXElement::PBRawAXElement(PBSkiaRawEditView* view) : view_(view) {}

PBRawAXElement::~PBRawAXElement() {
    // This also deletes the ElementInterface, which holds a plain pointer to this element and
    // would be left dangling in Qt's registry.
    if (id_) QAccessible::deleteAccessibleInterface(id_);
}

void PBRawAXElement::adoptItem(const PBRawAXItem& item) {
    item_ = item;
    role_ = roleFor(item.kind);
    // An element can adopt an item of another kind, so the help and limits of the previous one are
    // cleared before new ones are chosen.
    help_.clear();
    minimum_ = maximum_ = 0;
    // The index is checked before the table is read; a slider outside it keeps the limits 0 and 0
    // and gets no help text.
    if (item.kind == kPBRawAXSlider && item.slider >= 0 && item.slider < kDevelopSliderCount) {
        const DevelopSlider& s = pbDevelopSliderTable()[static_cast<std::size_t>(item.slider)];
        minimum_ = s.minimum;
        maximum_ = s.maximum;
        help_ = "Double-click the row to reset";
    } else if (item.kind == kPBRawAXStepper) {
        help_ = "Press to step to the next value";
    }
}

// Updates the item alone. Role, help and limits come from adoptItem, so a change of kind has to go
// through there. Without a view the last item stays.
void PBRawAXElement::refresh() {
    if (view_) view_->axRefreshItem(item_);
}

QRect PBRawAXElement::accessibilityFrame() {
    if (!view_) return {};
    refresh();
    return view_->axScreenRectFor(item_.visibleRect);
}

bool PBRawAXElement::isSelected() {
    refresh();
    // Check rows and toggles also use `on`, but they report it as a value and a checked state, not
    // as a selection.
    return (item_.kind == kPBRawAXTool || item_.kind == kPBRawAXMenuItem) && item_.on;
}

bool PBRawAXElement::isEnabled() {
    refresh();
    return item_.enabled;
}

QVariant PBRawAXElement::accessibilityValue() {
    refresh();
    switch (item_.kind) {
    case kPBRawAXCheckRow:
    case kPBRawAXToggle:
    case kPBRawAXTool:
        return item_.on ? 1 : 0;
    case kPBRawAXSlider:
        // The number is read from the view, since the item carries the slider's value as text.
        return view_ ? view_->axSliderValue(item_.slider) : 0.0f;
    default:
        // An empty text becomes an invalid variant, which tells the caller that there is no value.
        return item_.value.empty() ? QVariant() : QVariant(QString::fromStdString(item_.value));
    }
}

std::optional<std::string> PBRawAXElement::accessibilityValueDescription() {
    refresh();
    // The formatted text goes along with the plain number from accessibilityValue;
    // ElementInterface::text prefers it.
    if (item_.kind == kPBRawAXSlider) return item_.value;
    return std::nullopt;
}

void PBRawAXElement::setAccessibilityValue(const QVariant& value) {
    if (!view_ || !isNumber(value)) return;
    if (item_.kind == kPBRawAXSlider) {
        view_->axSetSlider(item_.slider, value.toFloat());
    } else if (item_.kind == kPBRawAXCheckRow || item_.kind == kPBRawAXToggle) {
        refresh();
        // The view offers a click, not a way to set a state, so the code is sent just when the
        // wanted state differs: 1 on a box that is already on does nothing. The refresh above
        // matters, because comparing with a stale state could flip the box the wrong way.
        if (value.toBool() != item_.on) view_->axPerformCode(item_.code);
    }
}

bool PBRawAXElement::performPress() {
    if (!view_) return false;
    refresh();
    // Relies on the numeric order of the kinds: those up to and including the slider take no
    // press. actionNames draws the same border, so a new kind must be placed on the right side of
    // it.
    if (item_.kind <= kPBRawAXSlider || !item_.enabled) return false;
    view_->axPerformCode(item_.code);
    return true;
}

bool PBRawAXElement::stepSlider(float direction) {
    if (item_.kind != kPBRawAXSlider) return false;
    // The step is added to the value the view holds now, so repeated steps add up: from 0.5 with a
    // step of 0.1, direction 1 gives 0.6 and −1 gives 0.4.
    if (view_) view_->axSetSlider(item_.slider, view_->axSliderValue(item_.slider) + direction * pbRawAXSliderStep(item_.slider));
    return true;
}

bool PBRawAXElement::performIncrement() { return stepSlider(1); }
bool PBRawAXElement::performDecrement() { return stepSlider(-1); }

// ---- the bridge to Qt's accessibility layer

namespace {

// One object serves as the general, action and value interface of an element. Qt's registry owns
// it, and the element's destructor removes it, which keeps the plain element pointer valid for as
// long as the object lives.
class ElementInterface final : public QAccessibleInterface,
                               public QAccessibleActionInterface,
                               public QAccessibleValueInterface {
public:
    explicit ElementInterface(PBRawAXElement* element) : element_(element) {}

    bool isValid() const override { return element_->view() != nullptr; }
    // The control is painted and has no QObject of its own, so Qt has to find it by its registered
    // id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        const PBSkiaRawEditView* v = element_->view();
        return v && v->window() ? v->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return element_->view() ? QAccessible::queryAccessibleInterface(element_->view()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return QString::fromStdString(element_->label());
        case QAccessible::Value: {
            const auto description = element_->accessibilityValueDescription();
            if (description) return QString::fromStdString(*description);
            return element_->accessibilityValue().toString();
        }
        case QAccessible::Help:
            return QString::fromStdString(element_->help());
        case QAccessible::UserText:
            // Assistive tools and UI tests find the control by this stable identifier.
            return QString::fromStdString(element_->identifier());
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return element_->accessibilityFrame(); }
    QAccessible::Role role() const override { return element_->role(); }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.disabled = !element_->isEnabled();
        // An empty frame, as for a control whose view is gone, is reported as invisible.
        s.invisible = element_->accessibilityFrame().isEmpty();
        s.selected = element_->isSelected();
        const int kind = element_->item().kind;
        if (kind == kPBRawAXCheckRow || kind == kPBRawAXToggle) {
            s.checkable = true;
            s.checked = element_->accessibilityValue().toInt() != 0;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        // Offered to sliders alone, so tools do not treat a button as a range. The casts are
        // needed because the result is a void pointer and each base class sits at its own address
        // within the object.
        if (type == QAccessible::ValueInterface && element_->item().kind == kPBRawAXSlider)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (element_->item().kind == kPBRawAXSlider) return {increaseAction(), decreaseAction()};
        if (element_->item().kind > kPBRawAXSlider) return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) element_->performPress();
        else if (name == increaseAction()) element_->performIncrement();
        else if (name == decreaseAction()) element_->performDecrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return element_->accessibilityValue(); }
    void setCurrentValue(const QVariant& value) override { element_->setAccessibilityValue(value); }
    QVariant maximumValue() const override { return element_->maximumValue(); }
    QVariant minimumValue() const override { return element_->minimumValue(); }
    QVariant minimumStepSize() const override { return pbRawAXSliderStep(element_->item().slider); }

private:
    PBRawAXElement* element_;
};

class EditViewInterface final : public QAccessibleWidget {
public:
    explicit EditViewInterface(PBSkiaRawEditView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    PBSkiaRawEditView* editView() const { return static_cast<PBSkiaRawEditView*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("RAW editor");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(editView()->accessibilityChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& children = editView()->lastAccessibilityChildren();
        if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
        // Asking for the id registers the child's interface if this is the first request, so the
        // lookup finds one.
        return QAccessible::accessibleInterface(children[static_cast<std::size_t>(index)]->accessibleId());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& children = editView()->lastAccessibilityChildren();
        for (std::size_t i = 0; i < children.size(); ++i)
            if (QAccessible::accessibleInterface(children[i]->accessibleId()) == child) return static_cast<int>(i);
        return -1;
    }
    // Qt passes screen coordinates here, and they go to the view's hit test unchanged.
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto element = editView()->accessibilityHitTest(QPoint(x, y));
        return element ? QAccessible::accessibleInterface(element->accessibleId()) : nullptr;
    }
};

QAccessibleInterface* editViewFactory(const QString& className, QObject* object) {
    // Qt tries an object's class name and then those of its base classes, so a derived view such
    // as PBAppleRawEditView matches here by its base. The widget test comes before the cast, and
    // null lets Qt go on to other factories.
    if (className == QLatin1String(PBSkiaRawEditView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new EditViewInterface(static_cast<PBSkiaRawEditView*>(object));
    return nullptr;
}

}  // namespace

QAccessible::Id PBRawAXElement::accessibleId() {
    // Registered on first use and then kept, so an element has one interface for its whole life.
    // Qt takes ownership of the new object.
    if (!id_) id_ = QAccessible::registerAccessibleInterface(new ElementInterface(this));
    return id_;
}

void pbInstallRawEditAccessibility() {
    // A static local is initialised once even when several views call this, so the factory is not
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(editViewFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace vt
