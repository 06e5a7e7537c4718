// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSerializer.h"

#include "Metadata/Model/CameraRawProcessVersion.h"
#include "Metadata/Model/Overloaded.h"

#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Serialization/XMPValueText.h"
#include "Metadata/Text/UnicodeText.h"

#include <cmath>

namespace vt {

namespace {

using Rule = CameraRawWriteRule;
using Form = CameraRawWriteForm;

// Turns a metadata record into the text of an XMP sidecar. properties builds a flat, ordered list
// of names and escaped values: the asset identifier, the basic properties, then the Camera Raw
// ones. documentText puts that list into this template as attributes of the one rdf:Description.
// For Camera Raw, a table gives each property its field, write rule, text form and row; isWritten
// applies the rule and valueText makes the text. valueText relies on isWritten having said yes,
// since it reads optional fields without checking them.
constexpr std::string_view documentTemplateText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00\">\n"
    "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "      <rdf:Description rdf:about=\"\"\n"
    "            xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "            xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
    "            xmlns:dc=\"http://purl.org/dc/elements/1.1/\"%PROPERTIES%>\n"
    "      </rdf:Description>\n"
    "   </rdf:RDF>\n"
    "</x:xmpmeta>";

// Stops the build when an edit changes the template's length, even by one space.
static_assert(documentTemplateText.size() == 542);

constexpr std::string_view propertyIndentation = "\n                ";  // a line feed and 16 spaces


// A decimal that is not finite has no XMP text; it counts as absent everywhere, so that it
// never reaches a formatter.
std::optional<double> writableDecimal(const std::optional<double>& value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

bool isNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Visits the field pointer held in the table row. A plain bool has no absent state and counts as
// present even when false; a decimal must also be finite.
bool isPresent(const CameraRawPropertySpec& spec, const CameraRawSettings& settings) {
    return std::visit(Overloaded{
                          [&](bool CameraRawSettings::*) { return true; },
                          [&](std::optional<double> CameraRawSettings::*field) {
                              return writableDecimal(settings.*field).has_value();
                          },
                          [&](auto field) { return (settings.*field).has_value(); },
                      },
                      spec.field);
}

template <class T>
const std::optional<T>* optionalField(const CameraRawPropertySpec& spec, const CameraRawSettings& settings) {
    // get_if yields a pointer to the stored member pointer, hence the two asterisks below. It is
    // null when the row's field has another type, and the rules that use this then write nothing.
    auto* field = std::get_if<std::optional<T> CameraRawSettings::*>(&spec.field);
    return field ? &(settings.**field) : nullptr;
}

// The crop group is written when any crop value is present or HasCrop is set.
bool isCropGroupWritten(const CameraRawSettings& settings) {
    return settings.hasCrop || writableDecimal(settings.cropTop) || writableDecimal(settings.cropLeft) ||
           writableDecimal(settings.cropBottom) || writableDecimal(settings.cropRight) ||
           writableDecimal(settings.cropAngle);
}

bool isWritten(const CameraRawPropertySpec& spec, const CameraRawSettings& settings, bool cropGroup) {
    switch (spec.writeRule) {
    case Rule::never:
        return false;
    // The three rules ask the same question here. What sets the fallback apart is decided in
    // appendCameraRawProperties, where rows are shared.
    case Rule::whenPresent:
    case Rule::preferredWhenPresent:
    case Rule::fallbackWhenPresent:
        return isPresent(spec, settings);
    case Rule::always:
    // Written even with nothing stored; valueText then supplies "True" or the row's absent text.
    case Rule::alwaysTrue:
        return true;
    case Rule::whenNonEmpty: {
        auto* text = optionalField<std::string>(spec, settings);
        return text && isNonEmpty(*text);
    }
    case Rule::whenNonZero: {
        auto* number = optionalField<std::int64_t>(spec, settings);
        // A stored 0 is left out just like an absent value.
        return number && number->has_value() && **number != 0;
    }
    case Rule::whenMagnitudeAtLeastHundredth: {
        auto* number = optionalField<double>(spec, settings);
        auto value = number ? writableDecimal(*number) : std::nullopt;
        // The sign does not matter: -0.5 is written, while 0.004 and -0.004 are left out.
        return value && std::fabs(*value) >= 0.01;
    }
    case Rule::falseWhileContent: {
        auto* flag = optionalField<bool>(spec, settings);
        // Either content field may be unset in the table row, so each member pointer is tested
        // before it is used.
        bool hasContent = (spec.contentField && isNonEmpty(settings.*spec.contentField)) ||
                          (spec.secondContentField && isNonEmpty(settings.*spec.secondContentField));
        // Only an explicit false is written, and only beside the content it switches off. An
        // absent or true flag writes nothing.
        return flag && *flag == false && hasContent;
    }
    case Rule::cropGroup:
        // The group decides for its members together, but one without a value of its own is still
        // left out.
        return cropGroup && isPresent(spec, settings);
    }
    return false;
}

std::string_view trueFalse(bool value) { return value ? "True" : "False"; }

// Returns an optional, though it always has a value, because std::visit needs the same return type
// from every alternative in valueText.
std::optional<std::string> booleanText(bool value, Form form) {
    if (form == Form::oneZero) return std::string(value ? "1" : "0");
    return std::string(trueFalse(value));
}

std::optional<std::string> decimalText(double value, Form form) {
    switch (form) {
    case Form::rounded: return roundedNumberText(value);
    case Form::fixed2: return fixedNumberText(value, 2);
    case Form::fixed3: return fixedNumberText(value, 3);
    case Form::fixed6: return fixedNumberText(value, 6);
    // Any form that is not a decimal one gets the plain number text.
    default: return numberText(value);
    }
}

// The value text of a property that is written; nothing when it has none.
std::optional<std::string> valueText(const CameraRawPropertySpec& spec, const CameraRawSettings& settings) {
    // The order matters: these cases give fixed text and must come before the visit, which
    // dereferences the field. What gets past them was written because its value is present.
    if (spec.writeRule == Rule::alwaysTrue) return std::string("True");
    if (spec.writeRule == Rule::always && !isPresent(spec, settings)) return std::string(spec.absentText);
    if (spec.writeForm == Form::falseOnly) return std::string("False");
    return std::visit(
        Overloaded{
            [&](std::optional<std::string> CameraRawSettings::*field) -> std::optional<std::string> {
                // Escaped because documentText puts the value between quotes as it stands.
                return escapeAttributeValue(*(settings.*field));
            },
            [&](bool CameraRawSettings::*field) { return booleanText(settings.*field, spec.writeForm); },
            [&](std::optional<bool> CameraRawSettings::*field) {
                return booleanText(*(settings.*field), spec.writeForm);
            },
            [&](std::optional<double> CameraRawSettings::*field) {
                // An infinite or NaN value cannot get here: isPresent treats it as absent, so
                // isWritten refused it or the absent text was used.
                return decimalText(*(settings.*field), spec.writeForm);
            },
            [&](std::optional<std::int64_t> CameraRawSettings::*field) -> std::optional<std::string> {
                return integerText(*(settings.*field));
            },
            [&](std::optional<std::vector<ToneCurvePoint>> CameraRawSettings::*) -> std::optional<std::string> {
                return std::nullopt;  // point lists are never written
            },
        },
        spec.field);
}

void appendCameraRawProperties(const CameraRawSettings& settings, std::vector<XMPPropertyText>& out) {
    // Worked out once, as it depends on the settings as a whole and not on the property at hand.
    const bool cropGroup = isCropGroupWritten(settings);
    // Settings that say they are of process 2003 or 2010 are read under the older names:
    // those are written beside the 2012 ones.
    const bool olderNamesRead = settings.processVersion && readsOlderProcessNames(settings);
    // Remembers only the latest row, so members of a row must be neighbours in the write order.
    // With both members of row 7 present, the first sets this to 7 and the second is skipped; with
    // the first absent, the second is written. When older names are read, a fallback member is
    // written in either case.
    int lastWrittenRow = 0;
    for (const CameraRawPropertySpec* spec : cameraRawPropertiesInWriteOrder()) {
        // Two properties share a row when a 2012 member stands before its legacy one: the
        // first that is written takes the row.
        if (spec->writeRow == lastWrittenRow && !(olderNamesRead && spec->writeRule == Rule::fallbackWhenPresent))
            continue;
        if (!isWritten(*spec, settings, cropGroup)) continue;
        auto value = valueText(*spec, settings);
        // A property without text, such as a point list, is passed over before it can claim its
        // row.
        if (!value) continue;
        out.push_back({XMPPath::crs(spec->name), std::move(*value)});
        lastWrittenRow = spec->writeRow;
    }
}

// Dates and the rating go in as formatted; the label is free text and needs escaping.
void appendBasicProperties(const BasicXMPMetadata& basic, std::vector<XMPPropertyText>& out) {
    if (basic.modifyDate) out.push_back({XMPPath::xmp("ModifyDate"), dateText(*basic.modifyDate)});
    if (basic.rating) out.push_back({XMPPath::xmp("Rating"), integerText(*basic.rating)});
    if (basic.label) out.push_back({XMPPath::xmp("Label"), escapeAttributeValue(*basic.label)});
}

}  // namespace

std::string_view XMPSerializer::documentTemplate() { return documentTemplateText; }

std::vector<XMPPropertyText> XMPSerializer::properties(const XMPMetadata& metadata) {
    std::vector<XMPPropertyText> result;
    if (metadata.vtAssetID) {
        // The identifier is stored trimmed. A blank one adds neither the property nor its
        // namespace declaration, so the prefix is declared only where it is used.
        std::string_view identifier = trimWhitespaceAndNewlines(*metadata.vtAssetID);
        if (!identifier.empty()) {
            result.push_back({"xmlns:" + std::string(VantrelProperty::prefix), std::string(XMPNamespace::vt)});
            result.push_back({std::string(VantrelProperty::qualifiedAssetID), escapeAttributeValue(identifier)});
        }
    }
    if (metadata.basic) appendBasicProperties(*metadata.basic, result);
    if (metadata.cameraRawSettings) appendCameraRawProperties(*metadata.cameraRawSettings, result);
    return result;
}

// Names and values are inserted unchanged, so a caller with its own list must escape the values
// first. An empty list just removes the placeholder and leaves a valid start tag.
std::string XMPSerializer::documentText(std::span<const XMPPropertyText> properties) {
    std::string block;
    for (const auto& property : properties) {
        // Each property begins with its own line break and indentation, because the placeholder
        // directly follows the last namespace declaration. A rating of 3 becomes a new line with
        // xmp:Rating="3".
        block.append(propertyIndentation).append(property.name).append("=\"").append(property.value).append("\"");
    }
    std::string text;
    std::string_view source = documentTemplateText;
    // Searched in the template alone, never in the joined text, so a label that happens to contain
    // the placeholder's characters is left as it is.
    auto placeholder = source.find(propertiesPlaceholder);
    text.reserve(source.size() + block.size());
    text.append(source.substr(0, placeholder)).append(block).append(source.substr(placeholder + propertiesPlaceholder.size()));
    return text;
}

std::string XMPSerializer::serialize(const XMPMetadata& metadata) { return documentText(properties(metadata)); }

}  // namespace vt
