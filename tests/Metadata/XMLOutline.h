// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::test {

// An expanded XML name: namespace URI and local name.
struct ExpandedName {
    std::string namespaceURI;
    std::string localName;
};

// Everything an XML reader sees in a document, one line per event, after namespace
// processing: elements with their attributes, non-blank text, comments and processing
// instructions. Attributes and child elements of the top-level Descriptions for which
// `skipProperty` holds are left out, so that two documents can be compared apart from those
// properties. Nothing when the text is not well-formed namespace-aware XML (an unbound
// prefix or a duplicate attribute included).
inline std::optional<std::vector<std::string>> xmlOutline(
    std::string_view text, std::function<bool(const ExpandedName&)> skipProperty = {}) {
    // Expat's callbacks are plain C functions, so the handlers below capture nothing and share
    // this struct through the user-data pointer.
    struct State {
        std::function<bool(const ExpandedName&)> skip;
        std::vector<std::string> lines;
        std::string pendingText;
        std::vector<bool> isDescription;  // per open element
        int descriptionDepth = 0;         // open Descriptions
        int skippedDepth = 0;             // > 0 inside a left-out property

        // With namespace processing on, Expat joins URI and local name by the separator chosen
        // when the parser is created. A name in no namespace comes without one and gets an empty
        // URI.
        static ExpandedName split(const char* raw) {
            std::string_view name(raw);
            auto separator = name.find('\x01');
            if (separator == std::string_view::npos) return {"", std::string(name)};
            return {std::string(name.substr(0, separator)), std::string(name.substr(separator + 1))};
        }
        bool skips(const ExpandedName& name) const { return skip && skip(name); }
        // Expat may deliver one run of text in several pieces, so they collect in pendingText and
        // become one line at the next tag, comment or instruction. Blank runs and text inside a
        // left-out property are dropped; otherwise only the outer whitespace goes, so "  a b  "
        // gives "text a b".
        void flushText() {
            auto first = pendingText.find_first_not_of(" \t\r\n");
            if (first != std::string::npos && skippedDepth == 0) {
                auto last = pendingText.find_last_not_of(" \t\r\n");
                lines.push_back("text " + pendingText.substr(first, last - first + 1));
            }
            pendingText.clear();
        }
    };
    State state{std::move(skipProperty), {}, {}, {}, 0, 0};

    auto onStart = [](void* data, const XML_Char* rawName, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        // Done before skippedDepth can change, so text preceding a left-out property still counts
        // as its parent's.
        s.flushText();
        ExpandedName name = State::split(rawName);
        // Nothing is pushed for this element yet, so back() is its parent; depth 1 means that this
        // parent is the outermost open Description.
        bool parentIsTopLevelDescription = !s.isDescription.empty() && s.isDescription.back() && s.descriptionDepth == 1;
        bool isDescription = name.localName == "Description";
        // Once inside a left-out property, every nested element only deepens the count. For a
        // property with one child it goes 1, 2, 1, 0, and recording resumes at 0.
        if (s.skippedDepth > 0 || (parentIsTopLevelDescription && s.skips(name))) {
            ++s.skippedDepth;
            // Pushed even when left out, because onEnd pops once per element; false keeps
            // descriptionDepth untouched.
            s.isDescription.push_back(false);
            return;
        }
        bool isTopLevelDescription = isDescription && s.descriptionDepth == 0;
        std::string line = "start {" + name.namespaceURI + "}" + name.localName;
        // Names and values alternate up to a null name. Namespace declarations are not among them,
        // while the order in which attributes were written does show in the line.
        for (const XML_Char** a = attributes; a[0]; a += 2) {
            ExpandedName attribute = State::split(a[0]);
            if (isTopLevelDescription && s.skips(attribute)) continue;
            line += " {" + attribute.namespaceURI + "}" + attribute.localName + "=" + a[1];
        }
        s.lines.push_back(line);
        s.isDescription.push_back(isDescription);
        if (isDescription) ++s.descriptionDepth;
    };
    auto onEnd = [](void* data, const XML_Char*) {
        auto& s = *static_cast<State*>(data);
        // Runs while skippedDepth still counts the closing element, so that the text of a left-out
        // property is dropped.
        s.flushText();
        bool wasDescription = s.isDescription.back();
        s.isDescription.pop_back();
        if (s.skippedDepth > 0) {
            --s.skippedDepth;
            return;
        }
        if (wasDescription) --s.descriptionDepth;
        s.lines.push_back("end");
    };
    auto onText = [](void* data, const XML_Char* chars, int length) {
        static_cast<State*>(data)->pendingText.append(chars, static_cast<std::size_t>(length));
    };
    auto onComment = [](void* data, const XML_Char* comment) {
        auto& s = *static_cast<State*>(data);
        s.flushText();
        s.lines.push_back(std::string("comment ") + comment);
    };
    auto onInstruction = [](void* data, const XML_Char* target, const XML_Char* content) {
        auto& s = *static_cast<State*>(data);
        s.flushText();
        s.lines.push_back(std::string("instruction ") + target + " " + content);
    };

    // The separator character cannot occur in an XML 1.0 document, so splitting a name at it is
    // unambiguous.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS("UTF-8", '\x01'),
                                                                  XML_ParserFree);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetCommentHandler(parser.get(), onComment);
    XML_SetProcessingInstructionHandler(parser.get(), onInstruction);
    // XML_TRUE marks the text as complete, which makes an unclosed element or an empty text an
    // error.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
        return std::nullopt;
    }
    // Nothing is left to flush: the root's end tag did it, and no text may follow.
    return state.lines;
}

inline bool isWellFormedXML(std::string_view text) { return xmlOutline(text).has_value(); }

}  // namespace vt::test
