// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXScanReport.h"

namespace vt {

namespace {

// Builds the scan report by appending to one string, text_, in the order the scanner makes its
// calls. A plug-in's block opens with pluginHeading and closes with a blank line, which
// loadFailed, describeFailed and duplicate write themselves, while the other outcomes need
// endOfPlugin.
std::string decimal(int value) { return std::to_string(value); }

}  // namespace

// The nesting works because += returns the string itself: each pair of parentheses appends to
// text_ and passes it on to the next +=.
void OFXScanReport::loaderFailure(std::string_view bundleName, std::string_view loaderError) {
    ((text_ += "✗ ") += bundleName) += " — dlopen: ";
    (text_ += loaderError) += "\n\n";
}

void OFXScanReport::missingSymbols(std::string_view bundleName) {
    ((text_ += "✗ ") += bundleName) += " — not an OFX bundle (missing symbols)\n\n";
}

// Identifier a.b with version 1 and 2 gives "• a.b  v1.2".
void OFXScanReport::pluginHeading(std::string_view identifier, int major, int minor) {
    ((text_ += "• ") += identifier) += "  v";
    ((text_ += decimal(major)) += ".") += decimal(minor);
    text_ += "\n";
}

void OFXScanReport::loadFailed(int status) { (text_ += "  Load failed (stat ") += decimal(status) + ")\n\n"; }

void OFXScanReport::describeFailed(int status) {
    (text_ += "  Describe failed (stat ") += decimal(status) + ")\n\n";
}

void OFXScanReport::label(std::string_view label, std::string_view grouping) {
    ((text_ += "  «") += label) += "»";
    if (!grouping.empty()) (text_ += "  —  ") += grouping;
    text_ += "\n";
}

void OFXScanReport::contexts(std::string_view joinedContexts) {
    ((text_ += "  contexts: ") += joinedContexts) += "\n";
}

// Ends with a single newline, unlike the Load and Describe failures; scanPlugin calls endOfPlugin
// next for the blank line.
void OFXScanReport::describeInContextFailed(int status) {
    (text_ += "  DescribeInContext failed (stat ") += decimal(status) + ")\n";
}

void OFXScanReport::clipsAndParameters(int clips, int parameters) {
    (text_ += "  clips: ") += decimal(clips);
    (text_ += ", parameters: ") += decimal(parameters) + "\n";
}

void OFXScanReport::parameter(std::string_view name, std::string_view type, std::string_view label) {
    ((((text_ += "    · ") += name) += " (") += type) += ")";
    if (!label.empty()) (text_ += " — ") += label;
    text_ += "\n";
}

void OFXScanReport::duplicate() { text_ += "  (duplicate, ignored)\n\n"; }

void OFXScanReport::endOfPlugin() { text_ += "\n"; }

}  // namespace vt
