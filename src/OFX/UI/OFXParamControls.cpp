// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/UI/OFXParamControls.h"

#include "OFX/Panel/OFXDescriptionFields.h"
#include "OFX/Panel/OFXParamsPanelModel.h"
#include "OFX/Panel/OFXValueLists.h"
#include "OFX/UI/OFXValueSlider.h"
#include "Palettes/UI/PBPaletteColorWell.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PaletteLabels.h"
#include "Platform/UI/SystemFont.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vt {
namespace {

// Builds the control rows for a plug-in's parameters and keeps widgets and model in step both
// ways. makeRow picks the controls by parameter type, gives each an object name made from the
// parameter's name (number and text fields add the component, as in "size#0") and files it in a
// map under that name. User edits arrive through Qt signals, are traced back by object name and go
// to the model. In the other direction updateControls, setControlsEnabled and replacePopupItems
// find the controls in the maps and push new state into them.
constexpr const char* noOptionsItem = "—";

// Never returns an empty list: without options the popup shows the placeholder as its one item.
// Callers must therefore test the options themselves, not the item count, to decide whether the
// popup is usable.
QStringList itemsFor(const std::vector<std::string>& options) {
    QStringList items;
    for (const std::string& option : options) items << QString::fromStdString(option);
    if (items.isEmpty()) items << QString::fromUtf8(noOptionsItem);
    return items;
}

// One line of a row: a label (none for a push button) and its controls.
QHBoxLayout* addLine(QVBoxLayout* row, double indent) {
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    // The fraction of the indent is dropped before the base margin is added: 12.5 gives a left
    // margin of 18.
    line->setContentsMargins(int(indent) + 6, 3, 6, 3);
    line->setAlignment(Qt::AlignVCenter);
    row->addLayout(line);
    return line;
}

// The row has no parent yet, so whoever receives it must place or delete it. Its layout belongs to
// the row and comes back through the reference.
QWidget* newRow(QVBoxLayout*& layout) {
    auto* row = new QWidget();
    layout = new QVBoxLayout(row);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 1, 0, 1);
    return row;
}

void setHint(QWidget* control, const QString& hint) { control->setToolTip(hint); }

// Reverses the naming done when the control was built, so the format of the object names must stay
// readable by parseControlIdentifier.
OFXControlIdentifier identifierOf(const QObject* control) {
    return parseControlIdentifier(control->objectName().toStdString());
}

}  // namespace

// The model is held by reference and used by the signal handlers, so it must outlive this object.
OFXParamControls::OFXParamControls(OFXParamsPanelModel& model, QObject* parent) : QObject(parent), model_(model) {}

// Returns a row without a parent, or null for a type that has no control here, so callers must
// check the result. The control is also entered in the map for its kind, which is how later
// updates find it.
QWidget* OFXParamControls::makeRow(const Value& description, const std::string& name, const std::string& type,
                                   double indent) {
    const QString label = QString::fromStdString(ofxDescription::label(description));
    const QString hint = QString::fromStdString(ofxDescription::hint(description));
    const bool enabled = ofxDescription::enabled(description);
    const QString identifier = QString::fromStdString(name);

    // rfind with position 0 tests for a prefix, so OfxParamTypeDouble2D and OfxParamTypeDouble3D
    // match along with the plain double type.
    if (ofxDescription::isIntegerType(type) || type.rfind("OfxParamTypeDouble", 0) == 0) {
        return numericRow(description, name, type, indent, label, hint, enabled);
    }

    QVBoxLayout* layout = nullptr;
    QWidget* row = newRow(layout);
    QHBoxLayout* line = addLine(layout, indent);
    // Called by the branches that need a label; a push button carries the label as its own text
    // instead.
    const auto addLabel = [&] { line->addWidget(makePaletteRowLabel(label, hint, indent)); };

    if (type == "OfxParamTypeBoolean") {
        addLabel();
        auto* checkbox = new QCheckBox();
        checkbox->setFocusPolicy(Qt::NoFocus);
        checkbox->setObjectName(identifier);
        checkbox->setChecked(model_.numberValue(name, 0) != 0);
        checkbox->setEnabled(enabled);
        setHint(checkbox, hint);
        // clicked is sent for user clicks and not for setChecked, so refreshing the box from the
        // model does not come back as an edit.
        connect(checkbox, &QCheckBox::clicked, this, [this, checkbox] { checkboxChanged(checkbox); });
        line->addWidget(checkbox);
        line->addStretch(1);
        checkboxes[name] = checkbox;
    } else if (type == "OfxParamTypeChoice" || type == "OfxParamTypeStrChoice") {
        addLabel();
        const std::vector<std::string> options = ofxDescription::options(description);
        auto* popup = new PBPalettePopUpButton();
        popup->setFocusPolicy(Qt::NoFocus);
        popup->setObjectName(identifier);
        popup->addItems(itemsFor(options));
        popup->setFont(platform::systemFont(11));
        // The placeholder item must not be selectable as a value, so a popup without options stays
        // disabled even when the parameter is enabled. setControlsEnabled applies the same rule.
        popup->setEnabled(enabled && !options.empty());
        // The items have to be in place first, because a combo box cannot select an index it does
        // not have yet.
        popup->setCurrentIndex(model_.popupIndex(name, &description, options));
        setHint(popup, hint);
        // activated is sent when the user picks an item, even the current one, and not when code
        // changes the index.
        connect(popup, &QComboBox::activated, this, [this, popup] { popupChanged(popup); });
        line->addWidget(popup, 1);
        popups[name] = popup;
    } else if (type == "OfxParamTypeRGB" || type == "OfxParamTypeRGBA") {
        addLabel();
        auto* well = new PBPaletteColorWell();
        well->setObjectName(identifier);
        const auto color = model_.colorValue(name);
        // The starting colour is set before the signal is connected, so it cannot reach the model
        // as a change.
        well->setColor(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha)));
        well->setFixedSize(44, 22);
        well->setEnabled(enabled);
        setHint(well, hint);
        connect(well, &PBPaletteColorWell::colorChanged, this, [this, well] {
            // A change made while the button is still down is part of a drag in the chooser.
            colorChanged(well, !(QGuiApplication::mouseButtons() & Qt::LeftButton));
        });
        line->addWidget(well);
        line->addStretch(1);
        colorWells[name] = well;
    } else if (type == "OfxParamTypePushButton") {
        auto* button = new PBPaletteButton(label);
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(identifier);
        button->setFont(platform::systemFont(11));
        button->setEnabled(enabled);
        setHint(button, hint);
        connect(button, &QPushButton::clicked, this, [this, button] { pushButtonPressed(button); });
        line->addWidget(button);
        line->addStretch(1);
        buttons[name] = button;
    } else if (type == "OfxParamTypeString" || type == "OfxParamTypeCustom") {
        addLabel();
        auto* field = new PBPaletteTextField(QString::fromStdString(model_.textValue(name, 0)));
        // A text parameter has a single field, named as component 0 to match its position in the
        // fields list.
        field->setObjectName(identifier + QStringLiteral("#0"));
        field->setFont(platform::systemFont(11));
        field->setMinimumWidth(160);
        field->setEnabled(enabled);
        setHint(field, hint);
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // Return and the loss of focus both end editing; act once per edit.
            if (!field->isModified()) return;
            // Cleared before the edit is handled, so a second editingFinished raised during the
            // handling finds nothing to do.
            field->setModified(false);
            textFieldChanged(field);
        });
        line->addWidget(field, 1);
        // No slider is filed under this name, which is how textFieldChanged later recognises the
        // text as text and not as a number.
        fields[name] = {field};
    } else {
        // Deleting the row also frees the layouts made for it above; no control or label has been
        // added at this point.
        delete row;
        return nullptr;
    }
    return row;
}

// Adds one line with a slider and a number field per component. For a two-component parameter
// called size, the lines use the identifiers size#0 and size#1, and both controls on a line share
// the same one.
QWidget* OFXParamControls::numericRow(const Value& description, const std::string& name, const std::string& type,
                                      double indent, const QString& label, const QString& hint, bool enabled) {
    const bool integer = ofxDescription::isIntegerType(type);
    QVBoxLayout* layout = nullptr;
    QWidget* row = newRow(layout);
    for (int i = 0; i < ofxDescription::componentCount(type); ++i) {
        const double v = model_.numberValue(name, i);
        // Each component gets its own range, worked out from the description and the current
        // value.
        const OFXSliderRange range = OFXSliderRange::of(description, i, v, integer);
        const QString identifier = QString::fromStdString(name) + "#" + QString::number(i);

        QHBoxLayout* line = addLine(layout, indent);
        line->addWidget(makePaletteRowLabel(i == 0 ? label : QString(), hint, indent));

        auto* slider = new OFXValueSlider(range.lo, range.hi, range.tickMarks);
        slider->setObjectName(identifier);
        // Set before the connection below, so the starting value is not reported as an edit.
        slider->setDoubleValue(v);
        slider->setMinimumWidth(140);
        slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        slider->setEnabled(enabled);
        setHint(slider, hint);
        connect(slider, &OFXValueSlider::valueEdited, this,
                [this, slider](double, bool released) { sliderChanged(slider, released); });
        line->addWidget(slider, 1);

        auto* field = new PBPaletteTextField(QString::fromStdString(formatOFXNumber(integer, v)));
        field->setObjectName(identifier);
        field->setFont(platform::systemFont(11));
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(62);
        field->setEnabled(enabled);
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // As with text parameters, editingFinished can arrive without a change, for instance
            // when the field merely loses focus.
            if (!field->isModified()) return;
            field->setModified(false);
            textFieldChanged(field);
        });
        line->addWidget(field);

        // The position in these lists must equal the component number in the object name, since
        // the handlers use that number as the index. As the lists are appended to, building the
        // same parameter twice on one object would break the match.
        sliders[name].push_back(slider);
        fields[name].push_back(field);
    }
    return row;
}

// Passes the slider's value to the model and shows the number the model answers with in the field
// beside it. The released flag tells the model whether the drag has ended.
void OFXParamControls::sliderChanged(OFXValueSlider* slider, bool released) {
    if (slider->objectName().isEmpty()) return;
    const auto [name, index] = identifierOf(slider);
    const double x = model_.sliderChanged(name, index, slider->doubleValue(), released);
    // The cast turns a negative index into a very large one, so this one comparison rejects it
    // along with an index past the end.
    if (auto it = fields.find(name); it != fields.end() && std::size_t(index) < it->second.size()) {
        it->second[std::size_t(index)]->setText(QString::fromStdString(formatOFXNumber(model_.isInteger(name), x)));
    }
}

void OFXParamControls::textFieldChanged(PBPaletteTextField* field) {
    if (field->objectName().isEmpty()) return;
    const auto [name, index] = identifierOf(field);
    const std::string text = field->text().toStdString();
    const auto found = sliders.find(name);
    // Without a slider at this index the field is not part of a number line, so the raw text goes
    // to the model and nothing is written back.
    if (found == sliders.end() || std::size_t(index) >= found->second.size()) {
        model_.textFieldChanged(name, index, text);
        return;
    }
    OFXValueSlider* slider = found->second[std::size_t(index)];
    // The slider's limits go along with the typed text, and the number that comes back is shown in
    // both controls. The field is thus rewritten in the standard format whatever was typed.
    const double x = model_.numberFieldChanged(name, index, text, slider->minValue(), slider->maxValue());
    slider->setDoubleValue(x);
    field->setText(QString::fromStdString(formatOFXNumber(model_.isInteger(name), x)));
}

void OFXParamControls::checkboxChanged(QCheckBox* checkbox) {
    if (checkbox->objectName().isEmpty()) return;
    const auto [name, index] = identifierOf(checkbox);
    model_.checkboxChanged(name, index, checkbox->isChecked());
}

void OFXParamControls::popupChanged(PBPalettePopUpButton* popup) {
    if (popup->objectName().isEmpty()) return;
    // The model receives the position in the list, not the option's text, so the items must stay
    // in the order of the options.
    model_.popupChanged(identifierOf(popup).name, popup->currentIndex());
}

void OFXParamControls::colorChanged(PBPaletteColorWell* well, bool released) {
    if (well->objectName().isEmpty()) return;
    QColor color = well->color().toRgb();
    if (!color.isValid()) color = well->color();
    model_.colorChanged(identifierOf(well).name, {color.redF(), color.greenF(), color.blueF(), color.alphaF()}, released);
}

void OFXParamControls::pushButtonPressed(PBPaletteButton* button) {
    if (button->objectName().isEmpty()) return;
    model_.pushButtonPressed(identifierOf(button).name);
}

// Brings the controls of one parameter up to the model's current values. A name can be in more
// than one map, as numbers are in both sliders and fields, so the lookups are independent. An
// unknown name changes nothing, and push buttons are left out because they hold no value.
void OFXParamControls::updateControls(const std::string& name) {
    if (auto it = sliders.find(name); it != sliders.end()) {
        for (std::size_t i = 0; i < it->second.size(); ++i) it->second[i]->setDoubleValue(model_.numberValue(name, int(i)));
    }
    if (auto it = fields.find(name); it != fields.end()) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            const std::string text = model_.isString(name)
                                         ? model_.textValue(name, int(i))
                                         : formatOFXNumber(model_.isInteger(name), model_.numberValue(name, int(i)));
            // setText also clears the modified flag, so a half-typed edit replaced here is not
            // sent to the model when the field later loses focus.
            it->second[i]->setText(QString::fromStdString(text));
        }
    }
    if (auto it = checkboxes.find(name); it != checkboxes.end()) {
        const QSignalBlocker quiet(it->second);
        it->second->setChecked(model_.numberValue(name, 0) != 0);
    }
    if (auto it = colorWells.find(name); it != colorWells.end()) {
        // colorChanged is connected to the edit handler, so without the blocker a signal raised by
        // setColor would go back to the model as if the user had picked the colour.
        const QSignalBlocker quiet(it->second);
        const auto color = model_.colorValue(name);
        it->second->setColor(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha)));
    }
    if (auto it = popups.find(name); it != popups.end()) {
        // The model may have no description for the name; the options are then empty and
        // popupIndex is given the null pointer.
        const Value* description = model_.description(name);
        const std::vector<std::string> options = description ? ofxDescription::options(*description)
                                                              : std::vector<std::string>{};
        const QSignalBlocker quiet(it->second);
        it->second->setCurrentIndex(model_.popupIndex(name, description, options));
    }
}

// The options serve the popup alone: enabled with an empty list still leaves it disabled, while
// the other controls follow the flag directly.
void OFXParamControls::setControlsEnabled(const std::string& name, bool enabled, const std::vector<std::string>& options) {
    if (auto it = sliders.find(name); it != sliders.end()) {
        for (auto* slider : it->second) slider->setEnabled(enabled);
    }
    if (auto it = fields.find(name); it != fields.end()) {
        for (auto* field : it->second) field->setEnabled(enabled);
    }
    if (auto it = checkboxes.find(name); it != checkboxes.end()) it->second->setEnabled(enabled);
    if (auto it = colorWells.find(name); it != colorWells.end()) it->second->setEnabled(enabled);
    if (auto it = buttons.find(name); it != buttons.end()) it->second->setEnabled(enabled);
    if (auto it = popups.find(name); it != popups.end()) it->second->setEnabled(enabled && !options.empty());
}

// Swaps the items without restoring the selection: after clear and addItems a combo box stands at
// its first item. updateControls must follow to show the model's choice again.
void OFXParamControls::replacePopupItems(const std::string& name, const std::vector<std::string>& options) {
    const auto it = popups.find(name);
    if (it == popups.end()) return;
    // Keeps the index changes caused by emptying and refilling the list from being signalled.
    const QSignalBlocker quiet(it->second);
    it->second->clear();
    it->second->addItems(itemsFor(options));
}

// Returns copies of the names, so the caller can go on using them while the popups are changed.
std::vector<std::string> OFXParamControls::popupNames() const {
    std::vector<std::string> names;
    for (const auto& [name, popup] : popups) names.push_back(name);
    return names;
}

}  // namespace vt
