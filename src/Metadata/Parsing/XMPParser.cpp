// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Model/Overloaded.h"

#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Parsing/XMPValueConversions.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace vt {

namespace {

// Expat joins namespace URI, local name and prefix with this character. It cannot occur in
// XML 1.0 text, so it never collides with a real URI.
constexpr char nameSeparator = '\x01';

// The views point into the name Expat passes to a callback, so they hold only while that callback
// runs.
struct ExpatName {
    std::string_view namespaceURI;
    std::string_view localName;
    std::string_view prefix;
};

// Expat gives a prefixed name as URI, local name and prefix, a name in a default namespace as URI
// and local name, and a name without a namespace as the local name alone. Each missing part
// becomes an empty view.
ExpatName splitExpatName(const XML_Char* raw) {
    std::string_view text(raw);
    auto first = text.find(nameSeparator);
    if (first == std::string_view::npos) return {{}, text, {}};
    std::string_view rest = text.substr(first + 1);
    auto second = rest.find(nameSeparator);
    if (second == std::string_view::npos) return {text.substr(0, first), rest, {}};
    return {text.substr(0, first), rest.substr(0, second), rest.substr(second + 1)};
}

// Rebuilds the spelling used in the document: prefix "tiff" and local name "Orientation" give
// "tiff:Orientation", while a name without a prefix stays bare.
void assignQualifiedName(const ExpatName& name, std::string& out) {
    out.clear();
    if (!name.prefix.empty()) out.append(name.prefix).append(":");
    out.append(name.localName);
}

// State of one run of the XML reader over one text.
struct ReaderSession {
    ReaderSession(XMPParser& parser, XML_Parser xml) : parser(parser), xml(xml) {}

    XMPParser& parser;
    XML_Parser xml;
    bool insideCDATA = false;
    // The name and the attribute list are buffers kept from one element to the next, so their
    // storage is reused.
    std::string elementName;
    std::vector<XMPParser::Attribute> attributes;
};

ReaderSession& sessionOf(void* userData) { return *static_cast<ReaderSession*>(userData); }

void XMLCALL onStartElement(void* userData, const XML_Char* rawName, const XML_Char** rawAttributes) {
    auto& session = sessionOf(userData);
    ExpatName name = splitExpatName(rawName);
    assignQualifiedName(name, session.elementName);
    std::size_t count = 0;
    // Expat passes attributes as alternating name and value pointers, ended by a null name.
    for (const XML_Char** a = rawAttributes; a[0]; a += 2) {
        if (session.attributes.size() <= count) session.attributes.emplace_back();
        auto& attribute = session.attributes[count++];
        const ExpatName attributeName = splitExpatName(a[0]);
        assignQualifiedName(attributeName, attribute.qualifiedName);
        attribute.namespaceURI.assign(attributeName.namespaceURI);
        attribute.value.assign(a[1]);
    }
    // Cuts off entries left by an earlier element with more attributes; otherwise they would be
    // read as attributes of this one.
    session.attributes.resize(count);
    session.parser.didStartElement({name.localName, name.namespaceURI, session.elementName}, session.attributes);
}

void XMLCALL onEndElement(void* userData, const XML_Char* rawName) {
    auto& session = sessionOf(userData);
    ExpatName name = splitExpatName(rawName);
    assignQualifiedName(name, session.elementName);
    session.parser.didEndElement({name.localName, name.namespaceURI, session.elementName});
}

void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
    auto& session = sessionOf(userData);
    // CDATA sections contribute nothing to a property's text.
    if (session.insideCDATA) return;
    // Expat may deliver one run of text in several calls, so the parser appends each piece instead
    // of replacing the value.
    session.parser.foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL onStartCDATA(void* userData) { sessionOf(userData).insideCDATA = true; }
void XMLCALL onEndCDATA(void* userData) { sessionOf(userData).insideCDATA = false; }

// A packet never needs a document type; refusing it rules out entity expansion of any kind.
void XMLCALL onDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Stopping without the option to resume makes XML_Parse report an error, so a text with a
    // document type gives no metadata at all, not even what was read so far.
    XML_StopParser(sessionOf(userData).xml, XML_FALSE);
}

void XMLCALL onEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(sessionOf(userData).xml, XML_FALSE);
}

struct ExpatParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Returns true only if the whole text was read as well-formed XML. On false the parser may hold
// partial results, which parse() discards.
bool runReader(XMPParser& parser, std::string_view text) {
    // The explicit encoding overrides the one in the XML declaration. It matches the check in
    // parse(), which has already refused text that is not UTF-8.
    std::unique_ptr<XML_ParserStruct, ExpatParserDeleter> xml(XML_ParserCreateNS("UTF-8", nameSeparator));
    if (!xml) return false;
    ReaderSession session{parser, xml.get()};
    XML_SetUserData(xml.get(), &session);
    // Makes Expat add the prefix to each name; without it the original spelling could not be
    // rebuilt in assignQualifiedName.
    XML_SetReturnNSTriplet(xml.get(), XML_TRUE);
    XML_SetElementHandler(xml.get(), onStartElement, onEndElement);
    XML_SetCharacterDataHandler(xml.get(), onCharacters);
    XML_SetCdataSectionHandler(xml.get(), onStartCDATA, onEndCDATA);
    XML_SetStartDoctypeDeclHandler(xml.get(), onDoctype);
    XML_SetEntityDeclHandler(xml.get(), onEntityDeclaration);
    XML_SetParamEntityParsing(xml.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // Expat takes lengths as int: feed very large texts in pieces.
    constexpr std::size_t maxChunk = std::size_t{1} << 30;
    // The body runs at least once, so an empty text still reaches Expat as a final piece and is
    // rejected for having no root element. A text of 2.5 GiB goes in as pieces of 1, 1 and 0.5
    // GiB, with only the third marked last.
    do {
        std::size_t chunk = std::min(text.size(), maxChunk);
        bool last = chunk == text.size();
        if (XML_Parse(xml.get(), text.data(), static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
        text.remove_prefix(chunk);
    } while (!text.empty());
    return true;
}

constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Compares the namespace URI and not the prefix, so a packet may bind any prefix to RDF.
bool isRDFElement(const XMPParser::ElementName& element, std::string_view localName) {
    return element.namespaceURI == rdfNamespace && element.localName == localName;
}

// Gives "Orientation" for "tiff:Orientation", and the whole name when there is no colon.
std::string_view afterLastColon(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// One table row links two accepted spellings to the record member they fill, so supporting another
// plain text property takes a row and no new code.
template <class Record>
struct TextProperty {
    std::string_view name;
    std::string_view alternateName;
    std::optional<std::string> Record::*field;
};

// The first matching row wins and its value replaces any earlier one. On false the record is
// unchanged.
template <class Record, std::size_t N>
bool applyText(const TextProperty<Record> (&table)[N], std::string_view localName, std::string_view value,
               Record& record) {
    for (const auto& property : table) {
        if (localName == property.name || localName == property.alternateName) {
            record.*property.field = std::string(value);
            return true;
        }
    }
    return false;
}

constexpr TextProperty<PhotoshopMetadata> photoshopProperties[] = {
    {"ColorMode", "colorMode", &PhotoshopMetadata::colorMode},
    {"ICCProfile", "iccProfile", &PhotoshopMetadata::iccProfile},
    {"Credit", "credit", &PhotoshopMetadata::credit},
    {"Source", "source", &PhotoshopMetadata::source},
    {"DocumentID", "documentID", &PhotoshopMetadata::documentID},
    {"OriginalDocumentID", "originalDocumentID", &PhotoshopMetadata::originalDocumentID},
};

constexpr TextProperty<DublinCoreMetadata> dublinCoreProperties[] = {
    {"title", "Title", &DublinCoreMetadata::title},
    {"description", "Description", &DublinCoreMetadata::description},
    {"creator", "Creator", &DublinCoreMetadata::creator},
    {"rights", "Rights", &DublinCoreMetadata::rights},
};

constexpr TextProperty<IPTCMetadata> iptcProperties[] = {
    {"Headline", "headline", &IPTCMetadata::headline},
    {"Caption", "caption", &IPTCMetadata::caption},
    {"CopyrightNotice", "copyright", &IPTCMetadata::copyright},
    {"Location", "location", &IPTCMetadata::location},
    {"City", "city", &IPTCMetadata::city},
    {"State", "state", &IPTCMetadata::state},
    {"Country", "country", &IPTCMetadata::country},
};

constexpr TextProperty<BasicXMPMetadata> basicTextProperties[] = {
    {"CreatorTool", "creatorTool", &BasicXMPMetadata::creatorTool},
    {"Label", "label", &BasicXMPMetadata::label},
};

// Dates have their own row type because their text must be converted before it is stored, while
// applyText copies it as it stands.
struct DateProperty {
    std::string_view name;
    std::string_view alternateName;
    std::optional<Date> BasicXMPMetadata::*field;
};

constexpr DateProperty basicDateProperties[] = {
    {"CreateDate", "createDate", &BasicXMPMetadata::createDate},
    {"ModifyDate", "modifyDate", &BasicXMPMetadata::modifyDate},
    {"MetadataDate", "metadataDate", &BasicXMPMetadata::metadataDate},
};


}  // namespace

XMPParser::XMPParser() = default;

void XMPParser::reset() {
    xmpMetadata = XMPMetadata{};
    currentElement.clear();
    currentValue.clear();
    namespaceMap.clear();
    isInsideRDF = false;
    isInsideDescription = false;
    descriptionDepth = 0;
    sequenceState = SequenceState::none;
    sequenceItems.clear();
}

// The state of a parse lives in the object's members, which the reader's callbacks fill, so calls
// on one parser must not overlap.
std::optional<XMPMetadata> XMPParser::parse(std::string_view text) {
    if (!isValidUTF8(text)) return std::nullopt;
    // A failed earlier parse may have left flags set; every parse starts from scratch.
    reset();
    xmpMetadata.rawXML = std::string(text);
    bool ok = runReader(*this, text);
    std::optional<XMPMetadata> result;
    // Metadata leaves the parser only after the complete text was read. An error near the end
    // therefore discards all properties found before it.
    if (ok) result = std::move(xmpMetadata);
    // Clears the moved-from metadata and the leftover state, so the object keeps nothing of this
    // text.
    reset();
    return result;
}

// A file that cannot be read and a file that does not parse give the same empty result.
std::optional<XMPMetadata> XMPParser::parseFile(const std::filesystem::path& path) {
    auto contents = platform::readFile(path);
    if (!contents) return std::nullopt;
    return parse(contents.value());
}

// Tracks the position below the Description by depth. For a tone curve the property element is
// depth 1, its rdf:Seq depth 2 and each rdf:li depth 3. Elements outside a Description only switch
// the two flags that lead into one.
void XMPParser::didStartElement(const ElementName& element, const std::vector<Attribute>& attributes) {
    currentElement.assign(element.qualifiedName.empty() ? element.localName : element.qualifiedName);
    // Text seen before a child element is dropped here, so a value holds only the text since the
    // last tag.
    currentValue.clear();
    if (isInsideDescription) {
        ++descriptionDepth;
        if (descriptionDepth == 1) {
            // Each property starts with no list, so items of the previous property cannot leak
            // into it.
            sequenceState = SequenceState::none;
            sequenceItems.clear();
        } else if (descriptionDepth == 2) {
            // Only a property whose one child is an rdf:Seq has a list of items.
            const bool first = sequenceState == SequenceState::none;
            // The state is "none" only for the first child. A second child, even another rdf:Seq,
            // makes the list unreadable, and nothing sets it back before the next property.
            sequenceState = first && isRDFElement(element, "Seq") ? SequenceState::open : SequenceState::unreadable;
        } else if (descriptionDepth == 3 && sequenceState == SequenceState::open && !isRDFElement(element, "li")) {
            sequenceState = SequenceState::unreadable;
        }
    } else if (element.localName == "RDF") {
        isInsideRDF = true;
    } else if (element.localName == "Description" && isInsideRDF) {
        // Reached only outside a Description. One nested inside a property is counted by depth
        // like other elements, and its attributes are not read as properties.
        isInsideDescription = true;
        descriptionDepth = 0;
        // Each attribute in its own namespace: the prefix is only a spelling.
        for (const auto& attribute : attributes) {
            // Attribute values are passed on untrimmed and even when empty, unlike element text,
            // which didEndElement trims and skips when empty.
            handleProperty(attribute.qualifiedName, attribute.value, attribute.namespaceURI);
        }
    }
    if (!element.namespaceURI.empty()) {
        std::string_view key(currentElement);
        // The key is the part before the colon, "x" for "x:xmpmeta". An element without a prefix
        // is entered under its whole name.
        key = key.substr(0, key.find(':'));
        if (!key.empty()) namespaceMap.insert_or_assign(std::string(key), std::string(element.namespaceURI));
    }
}

void XMPParser::foundCharacters(std::string_view text) { currentValue.append(text); }

// Closes what didStartElement opened. The depth is lowered only at the end, because until then it
// still describes the element being closed.
void XMPParser::didEndElement(const ElementName& element) {
    std::string_view name = element.qualifiedName.empty() ? element.localName : element.qualifiedName;
    if (isInsideDescription) {
        // Depth 1 is a property element closing, depth 0 the Description itself.
        if (descriptionDepth <= 1) {
            // After a property with children, what is left here is the text behind the last child,
            // normally just whitespace. Trimming makes it empty, and that leads to the list branch
            // below.
            std::string_view value = trimWhitespaceAndNewlines(currentValue);
            if (!value.empty()) {
                handleProperty(name, value, element.namespaceURI);
            } else if (descriptionDepth == 1 && sequenceState == SequenceState::open &&
                       element.namespaceURI == XMPNamespace::crs) {
                // Needs a list that stayed readable to the end; an unreadable one leaves the
                // setting untouched. An empty rdf:Seq arrives here with no items.
                applyCameraRawSequence(afterLastColon(name), sequenceItems);
            }
        } else if (descriptionDepth == 3 && sequenceState == SequenceState::open) {
            // An empty item is stored as well and is sorted out later, when the points are read.
            sequenceItems.emplace_back(trimWhitespaceAndNewlines(currentValue));
        }
        if (descriptionDepth == 0) {
            isInsideDescription = false;
        } else {
            --descriptionDepth;
        }
    } else if (element.localName == "RDF") {
        isInsideRDF = false;
    }
    currentElement.clear();
    currentValue.clear();
}

// Properties are told apart by namespace URI alone, as the sidecar merge tells them apart:
// older packets bind "xap" to XMP basic, and a familiar prefix bound to another namespace
// (some packets bind "xmp" to the packet wrapper's) names another tool's property.
void XMPParser::handleProperty(std::string_view name, std::string_view value, std::string_view namespaceURI) {
    // The local name is matched within the group its namespace selects. A URI that matches none of
    // the groups is ignored, which also covers attributes without a prefix, as they have no
    // namespace.
    std::string_view localName = afterLastColon(name);
    if (namespaceURI == XMPNamespace::crs) return applyCameraRawProperty(localName, value);
    if (namespaceURI == XMPNamespace::photoshop) return applyPhotoshop(localName, value);
    if (namespaceURI == XMPNamespace::xmp) return applyBasic(localName, value);
    if (namespaceURI == XMPNamespace::dc) return applyDublinCore(localName, value);
    if (namespaceURI == XMPNamespace::iptcCore) return applyIPTC(localName, value);
    if (namespaceURI == XMPNamespace::vt) return applyAssetID(localName, value);
    if (namespaceURI == XMPNamespace::tiff) return applyOrientation(localName, value);
}

// The settings exist only when the packet holds Camera Raw properties, so that writing back
// a packet without any never adds a develop block.
CameraRawSettings& XMPParser::cameraRawSettings() {
    if (!xmpMetadata.cameraRawSettings) xmpMetadata.cameraRawSettings.emplace();
    return *xmpMetadata.cameraRawSettings;
}

void XMPParser::applyCameraRawSequence(std::string_view localName, const std::vector<std::string>& items) {
    // Created before the name is looked up, so even an unknown property in the Camera Raw
    // namespace marks the packet as having settings.
    CameraRawSettings& settings = cameraRawSettings();
    const CameraRawPropertySpec* spec = findReadableCameraRawProperty(localName);
    if (!spec) return;
    // Only tone curve fields accept a list; for a field of another type the items are ignored.
    auto* field = std::get_if<std::optional<std::vector<ToneCurvePoint>> CameraRawSettings::*>(&spec->field);
    if (!field) return;
    // Each item is one "x, y" point; an item that does not read as exactly one is skipped.
    std::vector<ToneCurvePoint> points;
    for (std::string_view item : items) {
        // The first and last separator differ when there are two or more, so "0, 0, 255" is
        // skipped. "128, 140" has one and goes on to the conversion.
        if (item.find(", ") != item.rfind(", ")) continue;
        if (auto point = xmpPointListValue(item); point && point->size() == 1) points.push_back(point->front());
    }
    // The lookup gives a pointer to a member pointer, hence the two stars. If no item could be
    // read the field is emptied, and does not hold a list without points.
    settings.**field = points.empty() ? std::nullopt : std::optional(std::move(points));
}

void XMPParser::applyCameraRawProperty(std::string_view localName, std::string_view value) {
    CameraRawSettings& settings = cameraRawSettings();
    const CameraRawPropertySpec* spec = findReadableCameraRawProperty(localName);
    if (!spec) return;
    // The field's type in the property table selects the conversion, so a property needs only a
    // table entry. A value for a field already set by this packet replaces the earlier one.
    std::visit(Overloaded{
                   [&](std::optional<std::string> CameraRawSettings::*field) { settings.*field = std::string(value); },
                   [&](bool CameraRawSettings::*field) { settings.*field = xmpBooleanValue(value); },
                   [&](std::optional<bool> CameraRawSettings::*field) { settings.*field = xmpBooleanValue(value); },
                   [&](std::optional<double> CameraRawSettings::*field) { settings.*field = xmpDecimalValue(value); },
                   [&](std::optional<std::int64_t> CameraRawSettings::*field) {
                       settings.*field = xmpIntegerValue(value);
                   },
                   [&](std::optional<std::vector<ToneCurvePoint>> CameraRawSettings::*field) {
                       settings.*field = xmpPointListValue(value);
                   },
               },
               spec->field);
}

void XMPParser::applyBasic(std::string_view localName, std::string_view value) {
    if (!xmpMetadata.basic) xmpMetadata.basic.emplace();
    // Works on a copy and stores it only for a recognised name, so other names leave the record's
    // values alone, though the record itself exists from then on.
    BasicXMPMetadata copy = *xmpMetadata.basic;
    if (!applyBasicProperty(localName, value, copy)) return;
    xmpMetadata.basic = copy;
    // The date is kept in two places, and both are set together, under either spelling, so they
    // agree.
    if (localName == "MetadataDate" || localName == "metadataDate") xmpMetadata.metadataDate = copy.metadataDate;
}

void XMPParser::applyPhotoshop(std::string_view localName, std::string_view value) {
    if (!xmpMetadata.photoshop) xmpMetadata.photoshop.emplace();
    applyText(photoshopProperties, localName, value, *xmpMetadata.photoshop);
}

void XMPParser::applyDublinCore(std::string_view localName, std::string_view value) {
    if (!xmpMetadata.dublinCore) xmpMetadata.dublinCore.emplace();
    // Handled before the table, because the subject is a list while the table rows fill single
    // text fields.
    if (localName == "subject" || localName == "Subject") {
        xmpMetadata.dublinCore->subject = xmpListValue(value);
        return;
    }
    applyText(dublinCoreProperties, localName, value, *xmpMetadata.dublinCore);
}

void XMPParser::applyIPTC(std::string_view localName, std::string_view value) {
    if (!xmpMetadata.iptc) xmpMetadata.iptc.emplace();
    // Keywords are split into a list like the Dublin Core subject, so they too bypass the text
    // table.
    if (localName == "Keywords" || localName == "keywords") {
        xmpMetadata.iptc->keywords = xmpListValue(value);
        return;
    }
    applyText(iptcProperties, localName, value, *xmpMetadata.iptc);
}

void XMPParser::applyOrientation(std::string_view localName, std::string_view value) {
    if (localName != TIFFProperty::orientation) return;
    auto orientation = xmpIntegerValue(value);
    // A value such as 0 or 9, or one that is not a number, is ignored and leaves an orientation
    // read earlier in place. Code that uses the field can rely on 1 to 8.
    if (orientation && *orientation >= 1 && *orientation <= 8) xmpMetadata.tiffOrientation = orientation;
}

void XMPParser::applyAssetID(std::string_view localName, std::string_view value) {
    if (localName != VantrelProperty::assetID) return;
    std::string_view identifier = trimWhitespaceAndNewlines(value);
    // A blank identifier is ignored, so it neither sets the field nor erases an earlier one.
    if (!identifier.empty()) xmpMetadata.vtAssetID = std::string(identifier);
}

// Uses the same lookup as the parse, so a name accepted here is one whose value the parser would
// try to read.
bool XMPParser::isCameraRawPropertyName(std::string_view localName) {
    return findReadableCameraRawProperty(localName) != nullptr;
}

// The result says whether the name is known, not whether the value was readable. It touches only
// the given record and no parser state.
bool XMPParser::applyBasicProperty(std::string_view localName, std::string_view value, BasicXMPMetadata& basic) {
    for (const auto& property : basicDateProperties) {
        if (localName == property.name || localName == property.alternateName) {
            // An unreadable date still counts as handled and replaces an earlier one with no
            // value.
            basic.*property.field = xmpDateValue(value);
            return true;
        }
    }
    if (localName == "Rating" || localName == "rating") {
        basic.rating = xmpIntegerValue(value);
        return true;
    }
    return applyText(basicTextProperties, localName, value, basic);
}

std::optional<Date> XMPParser::parseDate(std::string_view text) { return xmpDateValue(text); }

std::optional<std::vector<ToneCurvePoint>> XMPParser::parseToneCurve(std::string_view text) {
    return xmpPointListValue(text);
}

}  // namespace vt
