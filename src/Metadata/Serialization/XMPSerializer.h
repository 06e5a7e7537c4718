// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One attribute of a serialized packet: its qualified name and its value text exactly as
// written between double quotes (escaped where needed).
struct XMPPropertyText {
    std::string name;
    std::string value;

    bool operator==(const XMPPropertyText&) const = default;
};

// Turns an XMPMetadata into the complete text of a new XMP packet: a fixed template whose one
// rdf:Description carries every written property as an attribute. A pure function of the
// model: no state, no file access, no failure. Safe on any thread.
class XMPSerializer {
public:
    static std::string serialize(const XMPMetadata& metadata);

    // The written properties in order: the asset identifier (with its namespace
    // declaration), the basic properties, then the Camera Raw properties.
    static std::vector<XMPPropertyText> properties(const XMPMetadata& metadata);

    // The template with these properties in place of "%PROPERTIES%", each on a line of its
    // own indented by 16 spaces; the values are written as given.
    static std::string documentText(std::span<const XMPPropertyText> properties);

    // The template, placeholder included.
    static std::string_view documentTemplate();
    static constexpr std::string_view propertiesPlaceholder = "%PROPERTIES%";
};

}  // namespace vt
