// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/DroppedURLDownload.h"

#include "Feedback/AttachmentTypes.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Network/HTTPClient.h"
#include "Platform/Text/PercentDecoding.h"

#include <cctype>

namespace vt {

namespace {

// "image/png; charset=…" → "image/png".
std::optional<std::string> mimeTypeOf(const platform::HTTPResponse& response) {
    const auto found = response.headers.find("content-type");
    if (found == response.headers.end()) return std::nullopt;
    // Without a ";" the search gives npos and substr takes the whole value.
    std::string type = found->second.substr(0, found->second.find(';'));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    // A value with nothing before its ";" counts as no type.
    if (type.empty()) return std::nullopt;
    return type;
}

}  // namespace

// Works on the text alone. From "host/a/b%20c.png?x=1" after the scheme, the query is cut first,
// the path becomes "/a/b%20c.png", its last part "b%20c.png", and decoding gives "b c.png".
std::string lastPathComponentOfAddress(const std::string& address) {
    std::string_view rest(address);
    const std::size_t scheme = rest.find("://");
    if (scheme == std::string_view::npos) return {};
    rest.remove_prefix(scheme + 3);
    // Cut before the search for a slash, so that a slash inside a query or fragment is not taken
    // for the start of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    // An address with only a host has no name; the host itself must not become one.
    if (slash == std::string_view::npos) return {};
    // Trailing slashes are dropped down to a single one, so "/a/b/" gives "b" and "/" gives an
    // empty name.
    std::string_view path = rest.substr(slash);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::string_view last = path.substr(path.rfind('/') + 1);
    // Decoded only after the split, so an escaped slash does not move the split: "a%2Fb.png" is
    // one component, decodes to "a/b.png" and is then cut to "b.png".
    std::string name = platform::percentDecoded(last);
    // A decoded slash must not make a path of it.
    return name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
}

void downloadDroppedURL(const std::string& address, DroppedDownloadHandler handler) {
    platform::HTTPRequest request;
    request.url = address;
    request.maxBodyBytes = droppedDownloadByteLimit;
    // The request is moved away, so the closure keeps its own copy of the address to derive the
    // name from later.
    platform::HTTPClient::performAsync(
        std::move(request), platform::DispatchQueue::global(platform::QoS::utility), platform::DispatchQueue::main(),
        [address, handler = std::move(handler)](Result<platform::HTTPResponse> result) {
            // Error pages are not pictures of anything the user meant to send.
            if (!result || result->status < 200 || result->status > 299 || result->body.empty()) return;
            const std::optional<std::string> mime = mimeTypeOf(*result);
            std::string name = lastPathComponentOfAddress(address);
            // When the type has no known extension, the name stays as it is, possibly empty, so
            // handlers must cope with that.
            if (name.empty() || name.find('.') == std::string::npos)
                if (const auto ext = fileExtensionForMimeType(mime)) name = "dropped-image." + *ext;
            if (handler) handler(std::move(name), mime, std::move(result->body));
        });
}

}  // namespace vt
