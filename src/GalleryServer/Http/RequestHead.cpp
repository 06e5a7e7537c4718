// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/Http/RequestHead.h"

#include <charconv>

namespace vt::gallery::http {

namespace {

// Turns the bytes of an HTTP/1.x request head into a RequestHead, or into the status that refuses
// it. findHeadEnd() tells where the head stops; parseRequestHead() then takes the request line,
// the header fields and last the target, which is split and percent-decoded into path and
// parameters. The parse functions return 0 for success, and the first failure ends the work with
// the output partly filled. Lookups afterwards search the stored fields and parameters in arrival
// order, or from the end for lastHeader().
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Setting bit 0x20 folds ASCII letters, 'A' (0x41) to 'a' (0x61), whatever the locale; '-' already
// has the bit and stays as it is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Takes one line off the front of `rest`, without its CRLF (or bare LF).
std::string_view nextLine(std::string_view& rest) {
    // Without an LF the line is everything left and `rest` becomes empty, so an empty result means
    // a blank line or the end of the input.
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Compares whole comma-separated items: "close" is found in "keep-alive, Close" but not in
// "closed".
bool hasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmed(list.substr(0, comma)), token)) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int parseRequestLine(std::string_view line, RequestHead& out) {
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return 400;
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
    // A third space would land in the version and fail its check.
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return 400;
    out.method = line.substr(0, firstSpace);
    out.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    if (!isToken(out.method)) return 400;
    // Only the origin form: this server is no proxy.
    if (out.target.empty() || out.target.front() != '/') return 400;
    for (char c : out.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 400;
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') return 400;
    out.minorVersion = version[7] - '0';
    return 0;
}

int parseTarget(RequestHead& out) {
    const std::size_t question = out.target.find('?');
    // Splitting comes before decoding, so an encoded %3F, %26 or %3D stays data. "/a%20b?x=1+2&y"
    // gives the path "/a b", x as "1 2" and y as an empty value; a '+' in the path stays a plus.
    if (!percentDecode(out.target.substr(0, question), false, out.path)) return 400;
    if (question == std::string_view::npos) return 0;
    std::string_view query = out.target.substr(question + 1);
    // A fragment is never sent, but is no part of the query when it is.
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        auto& [name, value] = out.parameters.emplace_back();
        if (!percentDecode(pair.substr(0, equals), true, name)) return 400;
        if (equals != std::string_view::npos && !percentDecode(pair.substr(equals + 1), true, value)) return 400;
    }
    return 0;
}

}  // namespace

// The first field of that name wins; a missing field and an empty one both give an empty view.
std::string_view RequestHead::header(std::string_view name) const {
    for (const HeaderField& field : fields)
        if (equalsIgnoringCase(field.name, name)) return field.value;
    return {};
}

std::string_view RequestHead::lastHeader(std::string_view name) const {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field)
        if (equalsIgnoringCase(field->name, name)) return field->value;
    return {};
}

// Names must match exactly, case included, and the first duplicate wins. "?a" and "?a=" both give
// an empty string, nullopt only a missing name.
std::optional<std::string> RequestHead::parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters)
        if (key == name) return value;
    return std::nullopt;
}

// Returns the offset just past the blank line. If 20 bytes ending in CR LF CR were searched, the
// next call starts at 18, on that LF, and a new LF at 20 gives 21; starting at 20 would miss the
// end.
std::size_t findHeadEnd(std::string_view bytes, std::size_t from) {
    // The blank line may straddle the bytes searched before.
    std::size_t at = from >= 2 ? from - 2 : 0;
    while ((at = bytes.find('\n', at)) != std::string_view::npos) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
        ++at;
    }
    return std::string_view::npos;
}

bool percentDecode(std::string_view text, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" passes, "%4" is refused.
            if (i + 2 >= text.size()) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            if (c == '\0') return false;
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        out.push_back(c);
    }
    return true;
}

int parseRequestHead(std::string_view head, const ServerLimits& limits, RequestHead& out) {
    out.fields.clear();
    out.parameters.clear();
    out.path.clear();
    out.contentLength = 0;
    std::string_view rest = head;
    // Empty lines before a request are tolerated, as after a body some clients send CRLF.
    std::string_view line;
    do {
        if (rest.empty()) return 400;
        line = nextLine(rest);
    } while (line.empty());
    if (int status = parseRequestLine(line, out)) return status;

    bool close = false, keepAlive = false, lengthSeen = false;
    while (!(line = nextLine(rest)).empty()) {
        // Folded lines are obsolete and a way to smuggle.
        if (line.front() == ' ' || line.front() == '\t') return 400;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return 400;
        HeaderField field{line.substr(0, colon), trimmed(line.substr(colon + 1))};
        if (!isToken(field.name)) return 400;
        // nextLine() removes a single CR, so any other CR in the value is caught here.
        for (char c : field.value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return 400;
        if (out.fields.size() >= limits.maxHeaderFields) return 431;
        out.fields.push_back(field);

        if (equalsIgnoringCase(field.name, "Content-Length")) {
            std::uint64_t length = 0;
            const char* end = field.value.data() + field.value.size();
            auto [stop, ec] = std::from_chars(field.value.data(), end, length);
            // Overflow shows in `ec` and trailing characters in `stop`, so "12a" is refused.
            // Repeated lengths pass only when equal: 5 and 5, but not 5 and 6.
            if (field.value.empty() || ec != std::errc() || stop != end || (lengthSeen && length != out.contentLength)) return 400;
            for (char c : field.value)
                if (c < '0' || c > '9') return 400;
            lengthSeen = true;
            out.contentLength = length;
        } else if (equalsIgnoringCase(field.name, "Transfer-Encoding")) {
            // Bodies are never needed here; a chunked one would only be a way to keep a worker reading.
            return 411;
        } else if (equalsIgnoringCase(field.name, "Connection")) {
            close = close || hasToken(field.value, "close");
            keepAlive = keepAlive || hasToken(field.value, "keep-alive");
        }
    }
    if (out.contentLength > limits.maxBodyBytes) return 413;
    // "close" wins over "keep-alive". With neither, HTTP/1.1 stays open and HTTP/1.0 closes.
    out.keepAlive = !close && (out.minorVersion >= 1 || keepAlive);
    return parseTarget(out);
}

}  // namespace vt::gallery::http
