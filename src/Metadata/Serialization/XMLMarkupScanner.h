// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vt {

// One attribute of a start tag, as it stands in the text.
struct XMLAttributeView {
    std::string_view leading;  // the whitespace before the name
    std::string_view name;
    char quote = '"';
    std::string_view value;  // between the quotes, entities not decoded
};

// A start or end tag, as it stands in the text.
struct XMLTagView {
    bool isEndTag = false;
    std::string_view name;
    std::size_t start = 0;  // offset of the "<"
    std::size_t end = 0;    // offset of the ">" that closes the tag
    bool selfClosing = false;
    std::vector<XMLAttributeView> attributes;  // start tags only, in text order
};

// The part of a qualified name after its last ":" (the whole name when it has none).
std::string_view xmlLocalName(std::string_view qualifiedName);

// True for the four XML white-space characters.
constexpr bool isXMLWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the tags of an XML text without building a tree, so that a caller can edit the text
// in place and leave every other byte as it was. Comments, processing instructions, CDATA
// sections and a document type declaration are stepped over; their content is never taken
// for markup.
class XMLMarkupScanner {
public:
    explicit XMLMarkupScanner(std::string_view text) : text_(text) {}

    // The next start or end tag. False at the end of the text, and at markup that cannot be
    // read (an unterminated tag, comment or section, an attribute without "=" or quotes);
    // `failed` tells the two apart.
    bool next(XMLTagView& tag);
    bool failed() const { return failed_; }

private:
    bool fail();
    bool skipPast(std::size_t from, std::string_view terminator);
    bool skipDeclaration(std::size_t from);
    bool readEndTag(XMLTagView& tag);
    bool readStartTag(XMLTagView& tag);

    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace vt
