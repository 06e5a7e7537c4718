// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/OFXBakeSignature.h"

#include "Develop/Textures/ColorWheelValues.h"
#include "Platform/Foundation/NumberText.h"

#include <charconv>

namespace vt {

namespace {

// printf's "%.<precision>g" in the C locale.
void appendGeneral(std::string& out, float value, int precision) {
    char buffer[64];
    // The precisions used in this file are 6 and 4, so the text fits the buffer with room to
    // spare; if the conversion did fail, nothing would be appended.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, precision);
    out.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// The longest 64-bit value, -9223372036854775808, has 20 characters, so 24 are enough and the
// error code needs no check.
template <class Integer> void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendFlag(std::string& out, bool flag) { out.push_back(flag ? '1' : '0'); }

}  // namespace

// Writes the fields in a fixed order under short tags. RawFilmEngine compares the texts for
// equality, so a field takes part in that decision only as far as its printed digits show a
// difference.
std::string pbOFXBakeSignature(const OFXBakeSignatureInputs& in) {
    std::string s;
    s.reserve(320);
    for (float v : in.adjust) {
        // Six significant digits: 0.12345671 and 0.12345674 both print as 0.123457 and count as
        // the same setting.
        appendGeneral(s, v, 6);
        s.push_back(',');
    }
    s += "|f";
    // One digit per flag in a fixed order needs no separators; the struct's defaults give
    // 110001111.
    for (bool flag : {in.preserveColors, in.preserveHighlights, in.printSimulation, in.cmykSimulation, in.curveOn,
                      in.ofxEnabled, in.lutEnabled, in.wheelsEnabled, in.hslEnabled})
        appendFlag(s, flag);
    s += "|p";
    appendGeneral(s, in.printL0, 6);
    s.push_back(',');
    appendGeneral(s, in.printL1, 6);
    s += "|c";
    appendInteger(s, in.curveLUT);
    s += "|l";
    appendInteger(s, in.lutImage);
    s += "|ls";
    appendInteger(s, in.lutSize);
    s += "|ld";
    appendInteger(s, in.lutDomain);
    s += "|w";
    float wheels[kColorWheelValueCount];
    pbCopyColorWheels(in.wheels, wheels);
    for (float v : wheels) {
        // Four digits are coarser than the sliders' six: a wheel value of 0.50001 prints as 0.5.
        appendGeneral(s, v, 4);
        s.push_back(',');
    }
    s += "|h";
    appendInteger(s, in.hslLUT);
    s += "|r";
    appendInteger(s, in.fullRaster);
    s += "|g";
    appendInteger(s, in.generation);
    s += "|e";
    s += platform::fixedDecimalText(in.edge, 0);
    s += "|i";
    // The identifier is free text and goes last, so that a character such as the bar in it cannot
    // be taken for the start of another field.
    s += in.identifier;
    return s;
}

}  // namespace vt
