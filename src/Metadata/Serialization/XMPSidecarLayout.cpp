// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSidecarLayout.h"

namespace vt {

namespace {

// Walks the markup once, tag by tag, and records where each top-level Description and its direct
// child elements begin and end. A stack of open elements pairs end tags with start tags and
// carries the namespace declarations of the ancestors. The role kept on each stack entry tells the
// end tag which record to complete. Names and URIs remain views, so the text must outlive the
// layout.
constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class Role { other, description, property };

struct OpenElement {
    std::string_view name;
    Role role = Role::other;
    std::size_t elementIndex = 0;  // for a property, its index in the open description
    XMLNamespaceScope declarations;
};

// "xmlns:p" declares p, "xmlns" the default namespace.
XMLNamespaceScope namespaceDeclarations(const XMLTagView& tag) {
    XMLNamespaceScope result;
    for (const auto& attribute : tag.attributes) {
        if (attribute.name == "xmlns") {
            result[{}] = attribute.value;
        } else if (attribute.name.starts_with("xmlns:")) {
            result[attribute.name.substr(6)] = attribute.value;
        }
    }
    return result;
}

}  // namespace

std::optional<std::string_view> resolveNamespace(std::string_view qualifiedName, const XMLNamespaceScope& scope,
                                                 bool isAttribute, const XMLNamespaceScope* inner) {
    auto colon = qualifiedName.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qualifiedName.substr(0, colon);
    if (prefix.empty() && isAttribute) return std::string_view{};
    if (prefix == "xml") return xmlNamespace;
    if (inner) {
        if (auto own = inner->find(prefix); own != inner->end()) return own->second;
    }
    auto found = scope.find(prefix);
    if (found == scope.end()) {
        // An unprefixed element with no default namespace is in no namespace, which is a known
        // answer; only an undeclared prefix gives nothing.
        if (prefix.empty()) return std::string_view{};
        return std::nullopt;
    }
    return found->second;
}

std::optional<XMPSidecarLayout> XMPSidecarLayout::read(std::string_view text) {
    XMPSidecarLayout layout;
    XMLMarkupScanner scanner(text);
    XMLTagView tag;
    std::vector<OpenElement> open;
    // Depth of the open top-level Description in `open`, when one is open.
    std::optional<std::size_t> descriptionDepth;

    while (scanner.next(tag)) {
        if (tag.isEndTag) {
            if (open.empty() || open.back().name != tag.name) return std::nullopt;
            const OpenElement& closing = open.back();
            if (closing.role == Role::property) {
                // The last description is the right one, since no other is added while one is
                // open.
                auto& element = layout.descriptions.back().elements[closing.elementIndex];
                element.contentEnd = tag.start;
                element.end = tag.end + 1;
                std::string_view content = text.substr(element.contentStart, element.contentEnd - element.contentStart);
                // A nested element, comment or CDATA section would each bring a "<", while an
                // escaped "&lt;" still counts as plain text.
                element.hasSimpleContent = content.find('<') == std::string_view::npos;
            } else if (closing.role == Role::description) {
                layout.descriptions.back().end = tag.end + 1;
                descriptionDepth.reset();
            }
            open.pop_back();
            continue;
        }

        OpenElement opened{tag.name, Role::other, 0, namespaceDeclarations(tag)};
        // The stack does not hold this tag yet. With two ancestors the Description sits at index
        // 2, so a direct child sees size 3 and a grandchild 4, which is skipped.
        if (descriptionDepth && open.size() == *descriptionDepth + 1) {
            auto& description = layout.descriptions.back();
            XMPPropertyElement element;
            element.name = tag.name;
            element.namespaceURI = resolveNamespace(tag.name, description.namespaces, false, &opened.declarations);
            element.start = tag.start;
            element.contentStart = tag.end + 1;
            // No end tag will follow, so the ends are set here, with empty content.
            if (tag.selfClosing) {
                element.isEmptyElement = true;
                element.contentEnd = element.end = tag.end + 1;
            }
            opened.role = Role::property;
            opened.elementIndex = description.elements.size();
            description.elements.push_back(element);
        } else if (!descriptionDepth && xmlLocalName(tag.name) == "Description") {
            XMLNamespaceScope scope;
            // Outermost first, so that a nearer declaration of the same prefix replaces a farther
            // one.
            for (const auto& ancestor : open) {
                for (const auto& [prefix, uri] : ancestor.declarations) scope[prefix] = uri;
            }
            for (const auto& [prefix, uri] : opened.declarations) scope[prefix] = uri;
            layout.descriptions.push_back({tag, tag.end + 1, std::move(scope), {}});
            opened.role = Role::description;
            // A self-closing Description has no children and never reaches the end-tag branch that
            // resets the depth; its end was already set above.
            if (!tag.selfClosing) descriptionDepth = open.size();
        }
        if (!tag.selfClosing) open.push_back(std::move(opened));
    }
    if (scanner.failed() || !open.empty()) return std::nullopt;
    return layout;
}

}  // namespace vt
