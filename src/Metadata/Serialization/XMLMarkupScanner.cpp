// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMLMarkupScanner.h"

namespace vt {

// Steps through XML text tag by tag, handing out views and offsets into the caller's text, which
// must therefore outlive the scanner and its tags. next finds each "<", skips constructs that are
// not tags, and passes the rest to the start or end tag reader. A reader moves the position past
// the tag on success. The first failure is final: later calls return false.
std::string_view xmlLocalName(std::string_view qualifiedName) {
    auto colon = qualifiedName.rfind(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// Returns false so that callers can fail and return in one statement. The position goes to the end
// along with the flag, so nothing after the bad markup is read.
bool XMLMarkupScanner::fail() {
    failed_ = true;
    pos_ = text_.size();
    return false;
}

bool XMLMarkupScanner::skipPast(std::size_t from, std::string_view terminator) {
    auto found = text_.find(terminator, from);
    if (found == std::string_view::npos) return fail();
    pos_ = found + terminator.size();
    return true;
}

// "<!DOCTYPE …>" with an optional internal subset in brackets.
bool XMLMarkupScanner::skipDeclaration(std::size_t from) {
    // A ">" ends the declaration only outside quotes and brackets. In <!DOCTYPE a [<!ENTITY b
    // "x>y">]> the first is quoted, the second stands at bracket depth 1, and the third ends it.
    char quote = 0;
    int brackets = 0;
    for (std::size_t i = from; i < text_.size(); ++i) {
        char c = text_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            pos_ = i + 1;
            return true;
        }
    }
    return fail();
}

bool XMLMarkupScanner::next(XMLTagView& tag) {
    while (!failed_) {
        auto open = text_.find('<', pos_);
        // Plain end of text: failed_ stays false, which is how a caller tells this from bad
        // markup.
        if (open == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        std::string_view rest = text_.substr(open);
        // Comments and CDATA sections also begin with "<!", so they must be tested before the
        // general "<!" case.
        if (rest.starts_with("<!--")) {
            // The search starts after all four opening characters, so the dashes of "<!-->" do not
            // also serve as its end.
            if (!skipPast(open + 4, "-->")) return false;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skipPast(open + 9, "]]>")) return false;
        } else if (rest.starts_with("<?")) {
            if (!skipPast(open + 2, "?>")) return false;
        } else if (rest.starts_with("<!")) {
            if (!skipDeclaration(open + 2)) return false;
        } else {
            // Clears what an earlier call left in the caller's tag; readStartTag appends to the
            // attributes.
            tag = XMLTagView{};
            tag.start = open;
            pos_ = open + 1;
            return rest.starts_with("</") ? readEndTag(tag) : readStartTag(tag);
        }
    }
    return false;
}

bool XMLMarkupScanner::readEndTag(XMLTagView& tag) {
    tag.isEndTag = true;
    // next left pos_ on the "/", one past the "<".
    std::size_t i = pos_ + 1;  // after "</"
    std::size_t nameStart = i;
    while (i < text_.size() && !isXMLWhitespace(text_[i]) && text_[i] != '>') ++i;
    tag.name = text_.substr(nameStart, i - nameStart);
    while (i < text_.size() && isXMLWhitespace(text_[i])) ++i;
    // Only white space may stand between the name and ">", so "</a b>" fails.
    if (tag.name.empty() || i >= text_.size() || text_[i] != '>') return fail();
    tag.end = i;
    pos_ = i + 1;
    return true;
}

bool XMLMarkupScanner::readStartTag(XMLTagView& tag) {
    const std::size_t size = text_.size();
    std::size_t i = pos_;
    std::size_t nameStart = i;
    while (i < size && !isXMLWhitespace(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
    tag.name = text_.substr(nameStart, i - nameStart);
    if (tag.name.empty()) return fail();
    for (;;) {
        // Kept for the attribute's leading view, so that an edit can remove or copy an attribute
        // together with the space before it.
        std::size_t leadingStart = i;
        while (i < size && isXMLWhitespace(text_[i])) ++i;
        if (i >= size) return fail();
        if (text_[i] == '>') {
            tag.end = i;
            break;
        }
        // A "/" without ">" right after it falls through, yields an empty attribute name and fails
        // there.
        if (text_[i] == '/' && i + 1 < size && text_[i + 1] == '>') {
            tag.selfClosing = true;
            tag.end = i + 1;
            break;
        }
        XMLAttributeView attribute;
        attribute.leading = text_.substr(leadingStart, i - leadingStart);
        std::size_t attributeNameStart = i;
        while (i < size && text_[i] != '=' && !isXMLWhitespace(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
        attribute.name = text_.substr(attributeNameStart, i - attributeNameStart);
        while (i < size && isXMLWhitespace(text_[i])) ++i;
        if (attribute.name.empty() || i >= size || text_[i] != '=') return fail();
        ++i;
        while (i < size && isXMLWhitespace(text_[i])) ++i;
        if (i >= size || (text_[i] != '"' && text_[i] != '\'')) return fail();
        attribute.quote = text_[i];
        // Searches for the same quote character that opened the value, so the other quote, ">" and
        // "/" may stand inside it.
        auto close = text_.find(attribute.quote, i + 1);
        if (close == std::string_view::npos) return fail();
        // For a="b" with the opening quote at 2 and the closing one at 4, this takes 1 character
        // from offset 3.
        attribute.value = text_.substr(i + 1, close - i - 1);
        tag.attributes.push_back(attribute);
        i = close + 1;
    }
    // For a self-closing tag, end is the ">" after the "/", so one step past it is right in both
    // cases.
    pos_ = tag.end + 1;
    return true;
}

}  // namespace vt
