// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Serialization/XMLMarkupScanner.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace vt {

// Prefix to namespace URI, as written; the default namespace under the empty prefix.
using XMLNamespaceScope = std::map<std::string_view, std::string_view>;

// A property stored as a child element of a top-level Description.
struct XMPPropertyElement {
    std::string_view name;
    std::optional<std::string_view> namespaceURI;  // nothing when its prefix is not declared
    std::size_t start = 0;         // the "<" of its start tag
    std::size_t end = 0;           // one past its last character
    std::size_t contentStart = 0;  // the text between its start and end tags
    std::size_t contentEnd = 0;
    bool isEmptyElement = false;  // written as "<name/>"
    // Text content only: no nested element, comment or section. Only such a property can be
    // edited in place.
    bool hasSimpleContent = false;
};

// One Description that describes the image itself: not nested inside another Description.
struct XMPTopLevelDescription {
    XMLTagView tag;
    std::size_t end = 0;           // one past its end tag (past the start tag when self-closing)
    XMLNamespaceScope namespaces;  // in scope on its start tag, its own declarations included
    std::vector<XMPPropertyElement> elements;  // direct children, in text order
};

// Where the properties of a sidecar stand in its text, read without an XML parser so that an
// edit can keep every other byte. Views point into the text that was read.
struct XMPSidecarLayout {
    std::vector<XMPTopLevelDescription> descriptions;  // in text order

    // Nothing when the markup cannot be read through to the end of the text, or when start
    // and end tags do not pair up.
    static std::optional<XMPSidecarLayout> read(std::string_view text);
};

// The namespace of a qualified name in a scope, where `inner` (the element's own declarations)
// comes first: "xml" is always bound, an attribute without prefix has none (empty), an element
// without prefix has the default namespace. Nothing when the prefix is not declared.
std::optional<std::string_view> resolveNamespace(std::string_view qualifiedName, const XMLNamespaceScope& scope,
                                                 bool isAttribute, const XMLNamespaceScope* inner = nullptr);

}  // namespace vt
