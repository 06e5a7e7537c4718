// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vt {

// The one list of Camera Raw properties: which field each property fills, how its text is
// read, and where and how it is written back. The parser, the serializer and the in-place
// merge all work from it, so a property is added or changed in one row.

// The field a property stands for; the alternative held is the property's value kind.
using CameraRawTextField = std::optional<std::string> CameraRawSettings::*;
using CameraRawField = std::variant<
    CameraRawTextField,                                          // text, stored unchanged
    bool CameraRawSettings::*,                                   // boolean, never absent
    std::optional<bool> CameraRawSettings::*,                    // optional boolean
    std::optional<double> CameraRawSettings::*,                  // decimal number
    std::optional<std::int64_t> CameraRawSettings::*,            // integer
    std::optional<std::vector<ToneCurvePoint>> CameraRawSettings::*>;  // point list

// When a property is written into the serialized crs block.
enum class CameraRawWriteRule : std::uint8_t {
    never,                          // the field is kept in memory only
    whenPresent,                    // the optional field is present
    preferredWhenPresent,           // first of a pair sharing a row (the 2012 member)
    fallbackWhenPresent,            // second of a pair: only when the preferred field is absent
    always,                         // every time; `absentText` stands in for an absent field
    alwaysTrue,                     // every time, as "True", whatever the field holds
    whenNonEmpty,                   // present and not the empty text
    whenNonZero,                    // present and not 0
    whenMagnitudeAtLeastHundredth,  // present and |value| >= 0.01
    falseWhileContent,              // present and false while a content field is non-empty
    cropGroup,                      // the crop group: HasCrop first, then each present value
};

// The text form of a written value.
enum class CameraRawWriteForm : std::uint8_t {
    verbatim,   // the text unchanged
    escaped,    // &, <, > and " replaced by entities
    integer,    // decimal digits of the integer
    rounded,    // nearest integer, halves away from zero
    compact,    // whole values as integers, else "%.2f"
    fixed2,     // "%.2f"
    fixed3,     // "%.3f"
    fixed6,     // "%.6f"
    trueFalse,  // "True" / "False"
    oneZero,    // "1" / "0"
    falseOnly,  // "False"
};

struct CameraRawPropertySpec {
    std::string_view name;  // local name without prefix, e.g. "Exposure2012"
    CameraRawField field;
    bool readFromPacket;    // the parser stores the property in the field
    std::uint8_t writeRow;  // position in the serialized crs block (pairs share one); 0 = never
    CameraRawWriteRule writeRule;
    CameraRawWriteForm writeForm;
    std::string_view absentText;  // `always` rows: the text written for an absent field
    // `falseWhileContent` rows: the switch is written only while one of these is non-empty.
    CameraRawTextField contentField;
    CameraRawTextField secondContentField;
    // The merge may delete the property from an existing sidecar when the model does not
    // write it: written by the serializer and read back by the parser, except Highlights,
    // Whites and Blacks in both generations and the older names of the other 2012 pairs
    // (Exposure, Contrast, Shadows, Clarity). The merge keeps those older names while the
    // process version reads them (XMPSidecarMerge::olderProcessNames).
    bool mergeOwned;

    // The second spelling the parser accepts: "PB" lowered to "pb" for the program's own
    // names ("pbDensity"), else the first letter lowered ("exposure2012").
    std::string alternateName() const;
};

// All properties, one per CameraRawSettings field, in the fields' declaration order.
std::span<const CameraRawPropertySpec> cameraRawPropertyTable();

// The written properties ordered by `writeRow`; in a shared row the preferred one comes first.
std::span<const CameraRawPropertySpec* const> cameraRawPropertiesInWriteOrder();

// The property the parser reads under this local name, in either spelling; nullptr when the
// name is not one it reads.
const CameraRawPropertySpec* findReadableCameraRawProperty(std::string_view localName);

}  // namespace vt
