// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSidecarMerge.h"

#include "Metadata/Model/CameraRawProcessVersion.h"
#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Serialization/XMPSidecarLayout.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace vt {

namespace {

using Attribute = XMPSidecarMerge::Attribute;

constexpr std::string_view namespacePrefix = "xmlns:";
constexpr std::string_view aboutName = "rdf:about";
constexpr std::string_view defaultIndentation = "\n                ";  // a line feed and 16 spaces

// A replacement of the characters [start, end) of the existing text.
struct Edit {
    std::size_t start;
    std::size_t end;
    std::string replacement;
};

std::string applyEdits(std::string_view text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string result;
    result.reserve(text.size() + 256);
    std::size_t position = 0;
    for (const auto& edit : edits) {
        result.append(text.substr(position, edit.start - position)).append(edit.replacement);
        position = edit.end;
    }
    result.append(text.substr(position));
    return result;
}

Attribute ownedAttribute(const XMLAttributeView& view) {
    return {std::string(view.leading), std::string(view.name), view.quote, std::string(view.value)};
}

std::vector<Attribute> ownedAttributes(const XMLTagView& tag) {
    std::vector<Attribute> result;
    result.reserve(tag.attributes.size());
    for (const auto& attribute : tag.attributes) result.push_back(ownedAttribute(attribute));
    return result;
}

// Sets the value and keeps the attribute well-formed: the other quote is used when the value
// holds the current one; when it holds both, the current one is written as an entity.
void placeValue(Attribute& attribute, std::string_view value) {
    const char other = attribute.quote == '"' ? '\'' : '"';
    attribute.value = value;
    if (value.find(attribute.quote) == std::string_view::npos) return;
    if (value.find(other) == std::string_view::npos) {
        attribute.quote = other;
        return;
    }
    const std::string_view entity = attribute.quote == '"' ? "&quot;" : "&apos;";
    std::string escaped;
    for (char c : value) {
        if (c == attribute.quote) {
            escaped += entity;
        } else {
            escaped += c;
        }
    }
    attribute.value = std::move(escaped);
}

std::string startTagText(std::string_view name, const std::vector<Attribute>& attributes, bool selfClosing) {
    std::string text = "<";
    text += name;
    for (const auto& attribute : attributes) {
        text += attribute.leading.empty() ? std::string_view(" ") : std::string_view(attribute.leading);
        text.append(attribute.name).append("=");
        text += attribute.quote;
        text += attribute.value;
        text += attribute.quote;
    }
    text += selfClosing ? "/>" : ">";
    return text;
}

// The element goes together with its indentation and the line break before it.
std::size_t removalStart(std::string_view text, std::size_t start) {
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
    if (start > 0 && text[start - 1] == '\n') {
        --start;
        if (start > 0 && text[start - 1] == '\r') --start;
    }
    return start;
}

bool isEditableContent(const XMPPropertyElement& element) {
    return !element.isEmptyElement && element.hasSimpleContent;
}

std::string_view prefixOf(std::string_view name) {
    auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

// Properties are compared by namespace and local name, so that one written under another
// prefix for the same namespace (such as "xap" for XMP basic) is the same property. A name
// whose prefix is not declared is compared as written.
std::string propertyKey(std::optional<std::string_view> namespaceURI, std::string_view qualifiedName) {
    std::string key;
    if (namespaceURI) {
        key.append(*namespaceURI).append(1, '\x01').append(xmlLocalName(qualifiedName));
    } else {
        key.append(1, '\x02').append(qualifiedName);
    }
    return key;
}

// True when a tag or attribute name anywhere in the markup uses the prefix.
bool prefixIsUsed(std::string_view markup, std::string_view prefix) {
    auto uses = [&](std::string_view name) {
        return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':';
    };
    XMLMarkupScanner scanner(markup);
    XMLTagView tag;
    while (scanner.next(tag)) {
        if (uses(tag.name)) return true;
        for (const auto& attribute : tag.attributes) {
            if (uses(attribute.name)) return true;
        }
    }
    return false;
}

bool declaresPrefix(const XMLTagView& tag, std::string_view prefix) {
    return std::any_of(tag.attributes.begin(), tag.attributes.end(), [&](const XMLAttributeView& attribute) {
        return attribute.name.starts_with(namespacePrefix) && attribute.name.substr(namespacePrefix.size()) == prefix;
    });
}

struct PrefixChoice {
    std::string prefix;
    bool declared;  // already bound to the namespace where the property goes
};

// The prefix under which a new attribute of namespace `uri`, usually written with `usual`,
// goes into the first Description's start tag: the usual prefix when it is bound to the
// namespace or free; else another prefix in scope for the namespace; else the usual one
// bound anew on the Description, when neither the Description's own tag binds it nor
// anything inside the Description uses it; else a prefix used nowhere in the Description.
std::optional<PrefixChoice> prefixWritingInto(std::string_view uri, std::string_view usual,
                                              const std::map<std::string, std::string, std::less<>>& declared,
                                              const XMLTagView& description, std::string_view descriptionMarkup) {
    auto bound = declared.find(usual);
    if (bound == declared.end()) return PrefixChoice{std::string(usual), false};
    if (bound->second == uri) return PrefixChoice{std::string(usual), true};
    for (const auto& [prefix, boundURI] : declared) {
        if (boundURI == uri && !prefix.empty()) return PrefixChoice{prefix, true};
    }
    if (!declaresPrefix(description, usual) && !prefixIsUsed(descriptionMarkup, usual)) {
        return PrefixChoice{std::string(usual), false};
    }
    for (int n = 1; n < 1000; ++n) {
        std::string candidate = std::string(usual) + std::to_string(n);
        if (!declared.contains(candidate) && !prefixIsUsed(descriptionMarkup, candidate)) {
            return PrefixChoice{std::move(candidate), false};
        }
    }
    return std::nullopt;
}

// Where a property stands among the top-level Descriptions.
struct Place {
    std::size_t description;
    bool isElement;
    std::size_t index;
};

const XMPPropertyElement* firstPropertyElement(const XMPSidecarLayout& layout, std::string_view name) {
    for (const auto& description : layout.descriptions) {
        for (const auto& element : description.elements) {
            if (element.name == name) return &element;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> XMPSidecarMerge::merge(const XMPMetadata& metadata, std::string_view newPacket,
                                                  std::string_view existingText) {
    // A packet that cannot be read would otherwise delete owned properties without writing
    // their replacements.
    auto packetTag = parseDescriptionTag(newPacket);
    if (!packetTag) return std::nullopt;
    const NameSet& protectedSet = protectedNames();
    std::vector<Attribute> newAttributes;
    NameSet newNames;
    for (auto& attribute : packetTag->attributes) {
        if (attribute.name.starts_with(namespacePrefix) || attribute.name == aboutName ||
            protectedSet.contains(attribute.name)) {
            continue;
        }
        newNames.insert(attribute.name);
        newAttributes.push_back(std::move(attribute));
    }
    NameSet namesToDelete;
    auto addOwned = [&](const NameSet& owned) {
        for (const auto& name : owned) {
            if (!newNames.contains(name) && !protectedSet.contains(name)) namesToDelete.insert(name);
        }
    };
    if (metadata.cameraRawSettings) {
        addOwned(ownedCameraRawNames());
        if (!readsOlderProcessNames(*metadata.cameraRawSettings)) addOwned(olderProcessNames());
    }
    if (metadata.basic) addOwned(ownedBasicNames());
    return mergeAttributes(existingText, newAttributes, namesToDelete, namespaceURIs());
}

std::optional<std::string> XMPSidecarMerge::mergeAttributes(std::string_view existingText,
                                                            const std::vector<Attribute>& newAttributes,
                                                            const NameSet& namesToDelete,
                                                            const NamespaceTable& namespaces) {
    auto layout = XMPSidecarLayout::read(existingText);
    if (!layout || layout->descriptions.empty()) return std::nullopt;
    const auto& descriptions = layout->descriptions;
    const XMLNamespaceScope& firstScope = descriptions[0].namespaces;

    // A name the program writes stands for the namespace the table gives its prefix.
    auto keyOfName = [&](std::string_view name) {
        std::string_view prefix = prefixOf(name);
        if (auto known = namespaces.find(prefix); !prefix.empty() && known != namespaces.end()) {
            return propertyKey(std::string_view(known->second), name);
        }
        return propertyKey(resolveNamespace(name, firstScope, true), name);
    };

    // Every attribute and property element of the top-level Descriptions, by expanded name.
    std::unordered_map<std::string, std::vector<Place>> places;
    for (std::size_t d = 0; d < descriptions.size(); ++d) {
        const auto& tag = descriptions[d].tag;
        for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
            std::string_view name = tag.attributes[i].name;
            if (name == "xmlns" || name.starts_with(namespacePrefix)) continue;
            places[propertyKey(resolveNamespace(name, descriptions[d].namespaces, true), name)].push_back({d, false, i});
        }
        const auto& elements = descriptions[d].elements;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            places[propertyKey(elements[i].namespaceURI, elements[i].name)].push_back({d, true, i});
        }
    }

    std::vector<std::vector<Attribute>> attributes;
    std::vector<std::vector<bool>> deleted;
    for (const auto& description : descriptions) {
        attributes.push_back(ownedAttributes(description.tag));
        deleted.emplace_back(description.tag.attributes.size(), false);
    }
    std::vector<bool> modified(descriptions.size(), false);
    modified[0] = true;  // the first start tag is always written anew
    std::vector<Edit> edits;

    // New properties update every place that already holds them, in whichever Description.
    // An attribute spelt with another prefix for the same namespace gives way to the new one,
    // so that the start tag never holds the same property twice.
    std::vector<const Attribute*> pending;
    std::set<std::string> newKeys;
    for (const auto& attribute : newAttributes) {
        std::string key = keyOfName(attribute.name);
        newKeys.insert(key);
        bool written = false;
        if (auto found = places.find(key); found != places.end()) {
            for (const Place& place : found->second) {
                if (!place.isElement) {
                    Attribute& existing = attributes[place.description][place.index];
                    if (existing.name == attribute.name) {
                        placeValue(existing, attribute.value);
                        written = true;
                    } else {
                        deleted[place.description][place.index] = true;
                    }
                    modified[place.description] = true;
                } else if (const auto& element = descriptions[place.description].elements[place.index];
                           isEditableContent(element)) {
                    edits.push_back({element.contentStart, element.contentEnd, attribute.value});
                    written = true;
                }
            }
        }
        if (!written) pending.push_back(&attribute);
    }

    // Deleted properties go from every Description.
    for (const auto& name : namesToDelete) {
        if (name.starts_with(namespacePrefix) || name == aboutName) continue;
        std::string key = keyOfName(name);
        if (newKeys.contains(key)) continue;
        auto found = places.find(key);
        if (found == places.end()) continue;
        for (const Place& place : found->second) {
            if (!place.isElement) {
                deleted[place.description][place.index] = true;
                modified[place.description] = true;
            } else if (const auto& element = descriptions[place.description].elements[place.index];
                       element.isEmptyElement || element.hasSimpleContent) {
                edits.push_back({removalStart(existingText, element.start), element.end, ""});
            }
        }
    }

    std::vector<std::vector<Attribute>> remaining(descriptions.size());
    for (std::size_t d = 0; d < descriptions.size(); ++d) {
        for (std::size_t i = 0; i < attributes[d].size(); ++i) {
            if (!deleted[d][i]) remaining[d].push_back(std::move(attributes[d][i]));
        }
    }

    // Properties held nowhere are appended to the first Description, indented like its
    // attributes.
    std::vector<Attribute>& first = remaining[0];
    std::string indentation(defaultIndentation);
    if (!first.empty()) {
        auto onOwnLine = std::find_if(first.begin(), first.end(), [](const Attribute& a) {
            return a.leading.find('\n') != std::string::npos;
        });
        indentation = onOwnLine != first.end() ? onOwnLine->leading : first.front().leading;
    }
    // Prefixes in scope on the first Description: its own declarations and its ancestors',
    // never a declaration elsewhere in the text.
    std::map<std::string, std::string, std::less<>> declared;
    for (const auto& [prefix, uri] : firstScope) declared.emplace(prefix, uri);
    const std::string_view firstElement =
        existingText.substr(descriptions[0].tag.start, descriptions[0].end - descriptions[0].tag.start);
    auto declare = [&](const std::string& prefix, const std::string& uri) {
        first.push_back({indentation, std::string(namespacePrefix) + prefix, '"', uri});
        declared.insert_or_assign(prefix, uri);
    };
    for (const Attribute* attribute : pending) {
        std::string name = attribute->name;
        std::string_view prefix = prefixOf(attribute->name);
        auto known = namespaces.find(prefix);
        if (!prefix.empty() && prefix != "xml" && known != namespaces.end()) {
            // The property goes into its own namespace, whatever the file binds its usual
            // prefix to: never into another tool's namespace that happens to use the prefix.
            if (auto prefixFor = prefixWritingInto(known->second, prefix, declared, descriptions[0].tag, firstElement)) {
                if (!prefixFor->declared) declare(prefixFor->prefix, known->second);
                name = prefixFor->prefix + ":" + std::string(xmlLocalName(attribute->name));
            } else {
                return std::nullopt;
            }
        } else if (!prefix.empty() && prefix != "xml" && !declared.contains(prefix)) {
            // A prefix nobody declares cannot be written; leaving the property out would
            // report a write that did not happen.
            return std::nullopt;
        }
        auto same = std::find_if(first.begin(), first.end(), [&](const Attribute& a) { return a.name == name; });
        if (same == first.end()) {
            first.push_back({indentation, name, attribute->quote, {}});
            same = first.end() - 1;
        }
        placeValue(*same, attribute->value);
    }

    for (std::size_t d = 0; d < descriptions.size(); ++d) {
        if (!modified[d]) continue;
        const XMLTagView& tag = descriptions[d].tag;
        edits.push_back({tag.start, tag.end + 1, startTagText(tag.name, remaining[d], tag.selfClosing)});
    }
    return applyEdits(existingText, std::move(edits));
}

std::optional<XMPSidecarMerge::DescriptionTag> XMPSidecarMerge::parseDescriptionTag(std::string_view text) {
    XMLMarkupScanner scanner(text);
    XMLTagView tag;
    while (scanner.next(tag)) {
        if (tag.isEndTag || xmlLocalName(tag.name) != "Description") continue;
        return DescriptionTag{std::string(tag.name), tag.start, tag.end, tag.selfClosing, ownedAttributes(tag)};
    }
    return std::nullopt;
}

std::optional<std::string> XMPSidecarMerge::replaceElementText(std::string_view name, std::string_view value,
                                                               std::string_view text) {
    auto layout = XMPSidecarLayout::read(text);
    if (!layout) return std::nullopt;
    const XMPPropertyElement* element = firstPropertyElement(*layout, name);
    if (!element || !isEditableContent(*element)) return std::nullopt;
    return applyEdits(text, {{element->contentStart, element->contentEnd, std::string(value)}});
}

std::optional<std::string> XMPSidecarMerge::removeElement(std::string_view name, std::string_view text) {
    auto layout = XMPSidecarLayout::read(text);
    if (!layout) return std::nullopt;
    const XMPPropertyElement* element = firstPropertyElement(*layout, name);
    if (!element || !(element->isEmptyElement || element->hasSimpleContent)) return std::nullopt;
    return applyEdits(text, {{removalStart(text, element->start), element->end, ""}});
}

bool XMPSidecarMerge::isManagedName(std::string_view qualifiedName) {
    auto colon = qualifiedName.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualifiedName.size()) return false;
    std::string_view prefix = qualifiedName.substr(0, colon);
    std::string_view localName = qualifiedName.substr(colon + 1);
    if (prefix == "crs") return XMPParser::isCameraRawPropertyName(localName);
    if (prefix == "xmp") {
        BasicXMPMetadata scratch;
        return XMPParser::applyBasicProperty(localName, "", scratch);
    }
    return false;
}

const XMPSidecarMerge::NamespaceTable& XMPSidecarMerge::namespaceURIs() {
    static const NamespaceTable table = {
        {"crs", std::string(XMPNamespace::crs)},   {"xmp", std::string(XMPNamespace::xmp)},
        {"dc", std::string(XMPNamespace::dc)},     {"tiff", std::string(XMPNamespace::tiff)},
        {"photoshop", std::string(XMPNamespace::photoshop)}, {"exif", std::string(XMPNamespace::exif)},
        {"aux", std::string(XMPNamespace::aux)},   {"xmpMM", std::string(XMPNamespace::xmpMM)},
        {std::string(VantrelProperty::prefix), std::string(XMPNamespace::vt)},
    };
    return table;
}

const XMPSidecarMerge::NameSet& XMPSidecarMerge::ownedCameraRawNames() {
    static const NameSet names = [] {
        NameSet result;
        for (const auto& spec : cameraRawPropertyTable()) {
            if (spec.mergeOwned) result.insert(XMPPath::crs(spec.name));
        }
        return result;
    }();
    return names;
}

const XMPSidecarMerge::NameSet& XMPSidecarMerge::olderProcessNames() {
    static const NameSet names = [] {
        NameSet result;
        const auto written = cameraRawPropertiesInWriteOrder();
        for (const CameraRawPropertySpec* older : written) {
            if (older->writeRule != CameraRawWriteRule::fallbackWhenPresent || older->mergeOwned) continue;
            const bool pairOwned = std::any_of(written.begin(), written.end(), [&](const CameraRawPropertySpec* newer) {
                return newer->writeRow == older->writeRow && newer->writeRule == CameraRawWriteRule::preferredWhenPresent &&
                       newer->mergeOwned;
            });
            if (pairOwned) result.insert(XMPPath::crs(older->name));
        }
        return result;
    }();
    return names;
}

const XMPSidecarMerge::NameSet& XMPSidecarMerge::ownedBasicNames() {
    static const NameSet names = {XMPPath::xmp("Rating"), XMPPath::xmp("Label")};
    return names;
}

const XMPSidecarMerge::NameSet& XMPSidecarMerge::protectedNames() {
    static const NameSet names = {std::string(TIFFProperty::qualifiedOrientation),
                                  XMPPath::crs(CameraRawProperty::orientation)};
    return names;
}

}  // namespace vt
