// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Effect/OFXParameterKind.h"

#include "OFX/ABI/OfxParam.h"

#include <array>

namespace vt {

namespace {

// Maps a parameter's type string to its value kind and component count through one constant table,
// scanned from the top until a type matches; kOfxParamTypeRGBA, for example, gives real with 4
// components.
struct Row {
    std::string_view type;
    OFXParameterKind kind;
};

// The array size must follow the number of rows: too small a number does not compile, too large a
// one adds rows with an empty type.
constexpr std::array<Row, 13> kRows{{
    {kOfxParamTypeDouble, {OFXValueKind::real, 1}},
    {kOfxParamTypeDouble2D, {OFXValueKind::real, 2}},
    {kOfxParamTypeDouble3D, {OFXValueKind::real, 3}},
    {kOfxParamTypeRGB, {OFXValueKind::real, 3}},
    {kOfxParamTypeRGBA, {OFXValueKind::real, 4}},
    {kOfxParamTypeInteger, {OFXValueKind::integer, 1}},
    {kOfxParamTypeInteger2D, {OFXValueKind::integer, 2}},
    {kOfxParamTypeInteger3D, {OFXValueKind::integer, 3}},
    {kOfxParamTypeBoolean, {OFXValueKind::integer, 1}},
    {kOfxParamTypeChoice, {OFXValueKind::integer, 1}},
    {kOfxParamTypeString, {OFXValueKind::text, 1}},
    {kOfxParamTypeCustom, {OFXValueKind::text, 1}},
    {kOfxParamTypeStrChoice, {OFXValueKind::text, 1}},
}};

}  // namespace

OFXParameterKind OFXParameterKind::of(std::string_view type) {
    for (const Row& row : kRows)
        if (row.type == type) return row.kind;
    return {};
}

}  // namespace vt
