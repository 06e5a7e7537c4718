// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Folds a freshly serialized packet into an existing sidecar by editing its text in place:
// the start tags of the top-level Descriptions and the simple property elements they hold.
// Every other byte stays as it was: declarations, comments, the packet wrapper, nested
// structures, other tools' properties with their order and quoting, and the white space
// outside the edited tags. Stateless; safe on any thread.
class XMPSidecarMerge {
public:
    // One attribute of a start tag, as written.
    struct Attribute {
        std::string leading;  // white space before the name, as written; may be empty
        std::string name;     // qualified name as written, e.g. "crs:Exposure2012"
        char quote = '"';     // '"' or '\''
        std::string value;    // between the quotes, entities not decoded

        bool operator==(const Attribute&) const = default;
    };

    struct DescriptionTag {
        std::string name;       // e.g. "rdf:Description"
        std::size_t start = 0;  // byte offset of the "<" that opens the start tag
        std::size_t end = 0;    // byte offset of the ">" that closes it
        bool selfClosing = false;
        std::vector<Attribute> attributes;  // in text order
    };

    using NameSet = std::set<std::string, std::less<>>;
    using NamespaceTable = std::map<std::string, std::string, std::less<>>;

    // The sidecar text with the model's properties merged in: the new packet's properties
    // are written, and the properties the program owns for the parts the model has (Camera
    // Raw settings, basic properties) but does not write are deleted. Nothing when either
    // text cannot be read: the existing file must then be left as it is.
    static std::optional<std::string> merge(const XMPMetadata& metadata, std::string_view newPacket,
                                            std::string_view existingText);

    // Writes each new attribute wherever a top-level Description already holds it (as an
    // attribute or a simple element), else appends it to the first Description's start tag in
    // the namespace `namespaces` gives its prefix, declaring a prefix there when none in scope
    // is bound to that namespace (the usual one, or a free one when the file uses the usual
    // one for another namespace); deletes the named properties from every top-level
    // Description. Nothing when the text has no Description, its markup cannot be read, or a
    // new attribute cannot be written (a prefix neither in scope nor in `namespaces`).
    static std::optional<std::string> mergeAttributes(std::string_view existingText,
                                                      const std::vector<Attribute>& newAttributes,
                                                      const NameSet& namesToDelete, const NamespaceTable& namespaces);

    // The start tag of the first Description (any prefix), or nothing.
    static std::optional<DescriptionTag> parseDescriptionTag(std::string_view text);

    // The text with the content of the first property element of that name replaced by the
    // value, verbatim; nothing when there is none or it is empty or holds markup.
    static std::optional<std::string> replaceElementText(std::string_view name, std::string_view value,
                                                         std::string_view text);

    // The text without the first property element of that name, together with its
    // indentation and the line break before it; nothing when there is none or it holds markup.
    static std::optional<std::string> removeElement(std::string_view name, std::string_view text);

    // True when the parser reads the property back: a "crs" name of the Camera Raw table or
    // one of the basic "xmp" names.
    static bool isManagedName(std::string_view qualifiedName);

    // The prefixes a new attribute may declare: crs, xmp, dc, tiff, photoshop, exif, aux,
    // xmpMM and vt.
    static const NamespaceTable& namespaceURIs();
    // The Camera Raw properties the merge may delete (the table's merge-owned rows).
    static const NameSet& ownedCameraRawNames();
    // The older names of the owned 2012 pairs (crs:Exposure, crs:Contrast, crs:Shadows,
    // crs:Clarity). The merge may delete them too when the model's process version reads the
    // 2012 names: no reader that follows the process version reads them any more, and one
    // that does not would take them for the current values.
    static const NameSet& olderProcessNames();
    // xmp:Rating and xmp:Label.
    static const NameSet& ownedBasicNames();
    // tiff:Orientation and crs:Orientation: only the orientation write touches them.
    static const NameSet& protectedNames();
};

}  // namespace vt
