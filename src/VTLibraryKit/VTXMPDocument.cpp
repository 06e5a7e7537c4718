// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/VTXMPDocument.h"

#include "Platform/Files/BoundedRead.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/SHA256.h"

#include <cctype>
#include <cerrno>
#include <ctime>

namespace vt {

namespace {

// Reads a sidecar as plain text, finds values in it by scanning instead of building an XML tree,
// and can write a photo identity into it. The loaders settle the encoding first, either converting
// or refusing text that is not UTF-8. A lookup tries the attributes of the first Description start
// tag, then an element of the same name, and the identity and date readers parse what it yields.
// Edits return a new string and leave the document itself unchanged. Resolving two documents
// compares digests first and modification dates only when the texts differ.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Every Latin-1 byte is its own code point, so the conversion cannot fail. Bytes from 0x80 up
// become two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Hence the reserve of twice the
// size.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Makes one pass and never searches the inserted text again. `from` must not be empty, because the
// search moves on by its length.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (std::size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, at)) {
        out.append(s, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

// The local name: the last non-empty piece between colons.
std::string_view localName(std::string_view name) {
    while (!name.empty() && name.back() == ':') name.remove_suffix(1);
    // "rdf:Description" gives "Description", so the tag is found whatever prefix the document
    // binds to the namespace.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "yyyy-MM-dd", then optional "'T'HH:mm", ":ss", ".SSS", read in the device's time zone.
std::optional<Date> parseLocalDate(std::string_view s) {
    // Reads exactly `digits` decimal digits at a fixed offset; running past the end gives nothing,
    // so short input fails here and is not read out of bounds.
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        if (at + digits > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    std::tm tm{};
    int millis = 0;
    auto y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    if (!y || !mo || !d || s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    tm.tm_year = *y - 1900;
    tm.tm_mon = *mo - 1;
    tm.tm_mday = *d;
    // `used` records how much of the text the accepted form covers: 10 for a date, 16 with
    // minutes, 19 with seconds, 23 with milliseconds.
    std::size_t used = 10;
    if (s.size() > 10) {
        auto h = number(11, 2), mi = number(14, 2);
        if (s[10] != 'T' || !h || !mi || s[13] != ':') return std::nullopt;
        tm.tm_hour = *h;
        tm.tm_min = *mi;
        used = 16;
        if (s.size() > 16) {
            auto sec = number(17, 2);
            if (s[16] != ':' || !sec) return std::nullopt;
            tm.tm_sec = *sec;
            used = 19;
            if (s.size() > 19) {
                auto ms = number(20, 3);
                if (s[19] != '.' || !ms) return std::nullopt;
                millis = *ms;
                used = 23;
            }
        }
    }
    // Anything left over rejects the text: four fractional digits make 24 characters against a
    // `used` of 23.
    if (used != s.size()) return std::nullopt;
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    // A negative value lets mktime decide whether daylight saving applies on that date; the zero
    // left by the initialiser would claim standard time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millis);
}

// Tells a time with its own offset from a local one. The tests for ':' and 'T' keep the hyphens of
// a bare "2024-05-01" from passing as a negative offset.
bool hasZoneDesignator(std::string_view s) {
    if (s.empty()) return false;
    if (s.back() == 'Z') return true;
    // "+hh:mm" / "-hh:mm" after the time
    return s.size() >= 6 && (s[s.size() - 6] == '+' || s[s.size() - 6] == '-') && s[s.size() - 3] == ':' &&
           s.find('T') != std::string_view::npos;
}

}  // namespace

// Writes two digits per byte, high half first, so 0x0A becomes "0a" and the length is always twice
// the size.
std::string lowerHex(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

bool VTXMPDocument::isUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII, so the two-byte range
        // begins at 0xC2.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text is refused before the loop reads it.
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses what the lead byte alone cannot rule out: overlong forms, surrogates and values
        // past Unicode's end. F4 90 80 80, for example, decodes to 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Text that is not UTF-8 is taken as Latin-1, so only a failed read gives an error.
Result<VTXMPDocument> VTXMPDocument::load(const std::filesystem::path& url) {
    auto bytes = platform::readFile(url);
    if (!bytes) return bytes.error();
    if (isUTF8(*bytes)) return VTXMPDocument(std::move(bytes.value()));
    return VTXMPDocument(latin1ToUTF8(*bytes));
}

Result<VTXMPDocument> VTXMPDocument::loadAtMost(const std::filesystem::path& url, std::uint64_t maxBytes) {
    auto bytes = platform::readFileAtMost(url, maxBytes);
    if (!bytes) return bytes.error();
    if (isUTF8(*bytes)) return VTXMPDocument(std::move(bytes.value()));
    return VTXMPDocument(latin1ToUTF8(*bytes));
}

// For callers that must not have the text reinterpreted: other encodings give an EILSEQ error
// instead of a conversion.
Result<VTXMPDocument> VTXMPDocument::loadUTF8(const std::filesystem::path& url) {
    auto bytes = platform::readFile(url);
    if (!bytes) return bytes.error();
    if (!isUTF8(*bytes)) return Error{EILSEQ, url.string() + " is not UTF-8 text"};
    return VTXMPDocument(std::move(bytes.value()));
}

// Hashes the text as held in `xml`, so whitespace or attribute order alone changes the digest.
std::string VTXMPDocument::digest() const {
    const platform::Digest256 d = platform::SHA256::hash(xml);
    return lowerHex(d.data(), d.size());
}

// Splits the first Description start tag into pieces from which insertingAssetID can rebuild it.
// Values stay escaped, and each attribute keeps its quote and the whitespace before it. Malformed
// or unfinished syntax in that tag ends the search with nothing.
std::optional<VTXMPDocument::StartTag> VTXMPDocument::descriptionStartTag() const {
    const std::string_view s = xml;
    const std::size_t n = s.size();
    std::size_t at = 0;
    while (true) {
        const std::size_t lt = s.find('<', at);
        if (lt == std::string_view::npos) return std::nullopt;
        std::size_t i = lt + 1;
        while (i < n && !isSpace(s[i]) && s[i] != '>' && s[i] != '/') ++i;
        if (i >= n) return std::nullopt;
        const std::string_view name = s.substr(lt + 1, i - lt - 1);
        // A closing tag yields an empty name here, since the name scan stops at its '/', and is
        // passed over like any other tag.
        if (localName(name) != "Description") {
            at = lt + 1;
            continue;
        }
        StartTag tag;
        tag.tagName = std::string(name);
        tag.start = lt;
        while (true) {
            const std::size_t wsStart = i;
            while (i < n && isSpace(s[i])) ++i;
            if (i >= n) return std::nullopt;
            Attribute attribute;
            attribute.leading = std::string(s.substr(wsStart, i - wsStart));
            if (s[i] == '>') {
                // `end` is the index of the final '>', itself part of the tag; the rewrite adds 1
                // for that when it computes the length.
                tag.end = i;
                tag.selfClosing = false;
                return tag;
            }
            if (s[i] == '/' && i + 1 < n && s[i + 1] == '>') {
                tag.end = i + 1;
                tag.selfClosing = true;
                return tag;
            }
            const std::size_t nameStart = i;
            while (i < n && s[i] != '=' && !isSpace(s[i]) && s[i] != '>' && s[i] != '/') ++i;
            attribute.name = std::string(s.substr(nameStart, i - nameStart));
            while (i < n && isSpace(s[i])) ++i;
            if (i >= n || s[i] != '=') return std::nullopt;
            ++i;
            while (i < n && isSpace(s[i])) ++i;
            if (i >= n || (s[i] != '"' && s[i] != '\'')) return std::nullopt;
            attribute.quote = s[i];
            // Looking for the matching quote lets a value contain '>', '/' or the other kind of
            // quote without ending the tag.
            const std::size_t close = s.find(attribute.quote, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            attribute.value = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
            tag.attributes.push_back(std::move(attribute));
        }
    }
}

namespace {

struct ElementSpan {
    std::size_t contentStart;
    std::size_t contentEnd;
};

// Locates the text between an element's tags, for both reading and replacing. An element with no
// content between its tags gives an empty span, while a self-closing one gives nothing.
std::optional<ElementSpan> findElement(std::string_view s, std::string_view name) {
    std::string open(1, '<');
    open.append(name);
    const std::size_t at = s.find(open);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t after = at + open.size();
    // The name must end here, or a search for "vt:AssetID" would accept "<vt:AssetIDs>".
    if (after >= s.size() || !(isSpace(s[after]) || s[after] == '>' || s[after] == '/')) return std::nullopt;
    const std::size_t gt = s.find('>', after);
    if (gt == std::string_view::npos || s[gt - 1] == '/') return std::nullopt;
    const std::size_t contentStart = gt + 1;
    std::string closing("</");
    closing.append(name);
    closing.push_back('>');
    const std::size_t close = s.find(closing, contentStart);
    if (close == std::string_view::npos) return std::nullopt;
    // Content with child elements is refused, so a replacement cannot wipe out nested markup.
    if (s.substr(contentStart, close - contentStart).find('<') != std::string_view::npos) return std::nullopt;
    return ElementSpan{contentStart, close};
}

}  // namespace

std::optional<std::string> VTXMPDocument::elementValue(std::string_view name) const {
    const auto span = findElement(xml, name);
    if (!span) return std::nullopt;
    return xml.substr(span->contentStart, span->contentEnd - span->contentStart);
}

// The value goes in exactly as given, so the caller must escape it beforehand.
std::optional<std::string> VTXMPDocument::replacingElementValue(std::string_view name, std::string_view value) const {
    const auto span = findElement(xml, name);
    if (!span) return std::nullopt;
    std::string out = xml;
    out.replace(span->contentStart, span->contentEnd - span->contentStart, value);
    return out;
}

std::string VTXMPDocument::unescapeEntities(std::string_view value) {
    std::string out(value);
    if (out.find('&') == std::string::npos) return out;
    replaceAll(out, "&lt;", "<");
    replaceAll(out, "&gt;", ">");
    replaceAll(out, "&quot;", "\"");
    replaceAll(out, "&apos;", "'");
    // The ampersand goes last: "&amp;lt;" has to become "&lt;", and decoding it earlier would turn
    // that on into "<".
    replaceAll(out, "&amp;", "&");
    return out;
}

// The attribute form wins over the element form, and an attribute that is present but empty still
// counts as the answer.
std::optional<std::string> VTXMPDocument::attributeValue(std::string_view name) const {
    if (const auto tag = descriptionStartTag()) {
        for (const auto& attribute : tag->attributes)
            if (attribute.name == name) return unescapeEntities(attribute.value);
    }
    if (auto element = elementValue(name)) return unescapeEntities(*element);
    return std::nullopt;
}

// Text with seconds and a zone is tried as an absolute time first; the rest, and whatever that
// parser refuses, must match the local form. The shortest absolute form, "2024-05-01T10:30:00Z",
// has 20 characters.
std::optional<Date> VTXMPDocument::parseDate(std::string_view text) {
    const std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    // Internet date-time needs seconds and a zone designator.
    if (hasZoneDesignator(s) && s.size() >= 20 && s[16] == ':')
        if (auto date = platform::parseISO8601(s)) return date;
    return parseLocalDate(s);
}

std::optional<UUID> VTXMPDocument::assetID() const {
    const auto value = attributeValue("vt:AssetID");
    if (!value) return std::nullopt;
    const std::string_view text = trimmed(*value);
    // Only the 36-character hyphenated form is accepted, whatever else the UUID parser may take.
    if (text.size() != 36) return std::nullopt;
    return UUID::parse(text);
}

std::optional<Date> VTXMPDocument::modifyDate() const {
    const auto value = attributeValue("xmp:ModifyDate");
    if (!value) return std::nullopt;
    return parseDate(*value);
}

// Replaces an identity already there, as element or attribute, and otherwise adds one to the
// Description tag. Without such a tag there is nowhere to put it and nothing is returned. UUID
// text needs no escaping, so it is written as it is.
std::optional<std::string> VTXMPDocument::insertingAssetID(const UUID& id) const {
    const std::string text = id.string();
    if (findElement(xml, "vt:AssetID")) return replacingElementValue("vt:AssetID", text);
    auto tag = descriptionStartTag();
    if (!tag) return std::nullopt;
    // New attributes copy the document's layout: the whitespace of the first attribute on a line
    // of its own, else that of the first attribute, else a new line with 16 spaces.
    std::string leading;
    bool chosen = false;
    for (const auto& a : tag->attributes)
        if (a.leading.find('\n') != std::string::npos) { leading = a.leading; chosen = true; break; }
    if (!chosen && !tag->attributes.empty()) leading = tag->attributes.front().leading, chosen = true;
    if (!chosen) leading = "\n" + std::string(16, ' ');

    bool replaced = false;
    for (auto& a : tag->attributes)
        if (a.name == "vt:AssetID") { a.value = text; replaced = true; break; }
    if (!replaced) {
        // XML forbids the same attribute twice in one tag, so the prefix is not declared again
        // where it already is.
        bool declared = false;
        for (const auto& a : tag->attributes)
            if (a.name == "xmlns:vt") declared = true;
        if (!declared && xml.find("xmlns:vt=") == std::string::npos)
            tag->attributes.push_back({leading, "xmlns:vt", '"', std::string(vtNamespaceURI)});
        tag->attributes.push_back({leading, "vt:AssetID", '"', text});
    }
    std::string written = "<" + tag->tagName;
    for (const auto& a : tag->attributes) {
        // Attributes that touched in the source have no leading whitespace, but XML requires some
        // between them.
        written += a.leading.empty() ? " " : a.leading;
        written += a.name + "=" + a.quote + a.value + a.quote;
    }
    written += tag->selfClosing ? "/>" : ">";
    std::string out = xml;
    out.replace(tag->start, tag->end - tag->start + 1, written);
    return out;
}

// Remote text wins only with a readable date that is later than the local one, or when the local
// date is missing. Equal dates keep the local text, and so do two missing dates, because the
// remote one is tested first.
VTXMPDocument::Resolution VTXMPDocument::resolve(const VTXMPDocument& local, const VTXMPDocument& remote) {
    if (local.digest() == remote.digest()) return Resolution::identical;
    const auto remoteDate = remote.modifyDate();
    if (!remoteDate) return Resolution::keepLocal;
    const auto localDate = local.modifyDate();
    if (!localDate) return Resolution::takeRemote;
    return *remoteDate > *localDate ? Resolution::takeRemote : Resolution::keepLocal;
}

}  // namespace vt
