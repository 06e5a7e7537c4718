// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Persist/SettingsSignature.h"

#include "Metadata/DevelopXMP/DevelopXMPStrings.h"
#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Platform/Foundation/NumberText.h"

namespace vt {

namespace {

// Flattens a settings record into one text of tagged fields in a fixed order, so that comparing
// two records is a string comparison. RawEditSession keeps the text of the settings it last read
// or queued for writing and skips the write when the new one is equal. Numbers are cut to fixed
// decimals, and absent optional texts count as empty.
std::string fixed(double value, int decimals) { return platform::fixedDecimalText(value, decimals); }
const char* bit(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string settingsSignature(const RawDevelopClipboard::Payload& p) {
    std::string s;
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        if (i > 0) s += ',';
        // Four decimals set the smallest change that counts: 0.12341 and 0.12344 both give 0.1234.
        s += fixed(p.values[i], 4);
    }
    s += '|';
    // A default profile leaves the field empty, so different ways of recording the default compare
    // equal.
    if (!isDefaultProfileName(p.profileName)) s += *p.profileName;
    s += '|';
    s += p.preserveHighlights ? "H1" : "H0";
    s += p.preserveColors ? "C1" : "C0";
    s += p.printSimulation ? "P1" : "P0";
    s += p.cmykSimulation ? "K1" : "K0";
    s += '|';
    s += p.lutPath.value_or("");
    s += '@';
    s += p.lutName.value_or("");
    s += '|';
    // Walks x and y in pairs; the bound drops an unpaired last number, so of five values the first
    // four are written.
    for (std::size_t i = 0; i + 1 < p.toneCurve.size(); i += 2) {
        if (i > 0) s += ';';
        s += fixed(p.toneCurve[i], 4) + ';' + fixed(p.toneCurve[i + 1], 4);
    }
    s += "|S" + fixed(p.straighten, 3);
    s += "|CR" + fixed(p.crop.left, 4) + ',' + fixed(p.crop.top, 4) + ',' + fixed(p.crop.right, 4) + ',' +
         fixed(p.crop.bottom, 4);
    s += "|D" + std::to_string(p.lutDomain);
    // The std::string is needed because two C strings cannot be joined with +.
    s += std::string("|LE") + bit(p.lutEnabled);
    s += "|X" + p.ofxPlugin.value_or("");
    s += "|XP" + p.ofxParams.value_or("");
    s += std::string("|XE") + bit(p.ofxEnabled);
    s += "|W" + colorWheelsXMPString(p.colorWheels).value_or("");
    s += "|HS" + hslCurvesXMPString(p.hslCurves).value_or("");
    s += std::string("|WE") + bit(p.wheelsEnabled);
    s += std::string("|HE") + bit(p.hslEnabled);
    s += std::string("|DN") + bit(p.denoise);
    return s;
}

}  // namespace vt
