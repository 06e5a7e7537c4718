// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Turns the text of an XMP packet into an XMPMetadata: the simple properties of the
// rdf:Description elements, in attribute and in element form, matched by namespace URI and
// local name against a fixed vocabulary in seven namespaces, whatever prefix the packet binds.
// Of the structured values only the Camera Raw tone curves (sequences of "x, y" points) are
// read; other sequences, bags, alternatives and nested resources are not. One instance serves
// one parse at a time; the static members keep no state and may run on any thread.
class XMPParser {
public:
    XMPParser();

    // Nothing when the text is not UTF-8 or not well-formed XML, or declares a document type
    // (refused, so that no entity is ever expanded). A UTF-8 byte-order mark is accepted.
    std::optional<XMPMetadata> parse(std::string_view text);
    // The file's content parsed as above; nothing when it cannot be read.
    std::optional<XMPMetadata> parseFile(const std::filesystem::path& path);

    // Applies one property (its name as written, usually prefixed, its text and its namespace
    // URI, empty for none) to the record being filled. Only the URI decides the namespace.
    void handleProperty(std::string_view name, std::string_view value, std::string_view namespaceURI);

    // True when the Camera Raw table reads a property of this local name (either spelling).
    static bool isCameraRawPropertyName(std::string_view localName);
    // Applies an xmp-namespace property to `basic`; true when the local name is one it reads.
    static bool applyBasicProperty(std::string_view localName, std::string_view value, BasicXMPMetadata& basic);
    static std::optional<Date> parseDate(std::string_view text);
    static std::optional<std::vector<ToneCurvePoint>> parseToneCurve(std::string_view text);

    // Called by the XML reader during parse().
    struct ElementName {
        std::string_view localName;
        std::string_view namespaceURI;  // empty when the element has none
        std::string_view qualifiedName;
    };
    struct Attribute {
        std::string qualifiedName;
        std::string namespaceURI;  // empty when the attribute has none
        std::string value;
    };
    void didStartElement(const ElementName& element, const std::vector<Attribute>& attributes);
    void foundCharacters(std::string_view text);
    void didEndElement(const ElementName& element);

private:
    void reset();
    CameraRawSettings& cameraRawSettings();
    void applyCameraRawProperty(std::string_view localName, std::string_view value);
    void applyCameraRawSequence(std::string_view localName, const std::vector<std::string>& items);
    void applyBasic(std::string_view localName, std::string_view value);
    void applyPhotoshop(std::string_view localName, std::string_view value);
    void applyDublinCore(std::string_view localName, std::string_view value);
    void applyIPTC(std::string_view localName, std::string_view value);
    void applyOrientation(std::string_view localName, std::string_view value);
    void applyAssetID(std::string_view localName, std::string_view value);

    XMPMetadata xmpMetadata;
    std::string currentElement;
    std::string currentValue;
    std::map<std::string, std::string, std::less<>> namespaceMap;
    bool isInsideRDF = false;
    bool isInsideDescription = false;
    // Elements open inside the current top-level Description; only its direct children are
    // properties, so that the fields of nested resources never overwrite the image's own.
    int descriptionDepth = 0;
    // The items of the rdf:Seq that is the value of the property element now open (depth 1).
    enum class SequenceState { none, open, unreadable } sequenceState = SequenceState::none;
    std::vector<std::string> sequenceItems;
};

}  // namespace vt
