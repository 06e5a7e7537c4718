// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The text of one XMP sidecar exactly as stored, with the few answers that sync, the offline
// shadow and shared folders need without parsing XML: a digest of the text, one attribute of
// the rdf:Description start tag (or a simple element of that name), the asset ID stamped in,
// and which of two versions wins a conflict. Reading never changes the text.
struct VTXMPDocument {
    struct Attribute {
        std::string leading;  // whitespace before the name, as written
        std::string name;     // qualified name as written
        char quote = '"';
        std::string value;    // raw, entities not decoded
        bool operator==(const Attribute&) const = default;
    };

    enum class Resolution { takeRemote, keepLocal, identical };

    // Offsets are byte offsets into the UTF-8 text.
    struct StartTag {
        std::string tagName;
        std::size_t start = 0;  // the "<"
        std::size_t end = 0;    // the closing ">"
        bool selfClosing = false;
        std::vector<Attribute> attributes;
    };

    // The namespace of the "vt" prefix.
    static constexpr std::string_view vtNamespaceURI = "http://ns.vantrel.app/xmp/1.0/";

    std::string xml;

    VTXMPDocument() = default;
    explicit VTXMPDocument(std::string text) : xml(std::move(text)) {}
    bool operator==(const VTXMPDocument&) const = default;

    // The file's text; bytes that are not UTF-8 are read as ISO Latin-1 (one character per
    // byte). Fails when the file cannot be read.
    static Result<VTXMPDocument> load(const std::filesystem::path& url);
    // Like load, but fails when the bytes are not valid UTF-8 (callers that may write the
    // text back elsewhere use this so a foreign encoding is never rewritten).
    static Result<VTXMPDocument> loadUTF8(const std::filesystem::path& url);
    // Like load, for a file someone else supplied: one larger than `maxBytes` is not read and
    // fails with EFBIG, its size and the limit in the message.
    static Result<VTXMPDocument> loadAtMost(const std::filesystem::path& url, std::uint64_t maxBytes);

    // Lower-case hex SHA-256 of the text's bytes.
    std::string digest() const;
    std::optional<std::string> attributeValue(std::string_view name) const;
    static std::optional<Date> parseDate(std::string_view text);
    std::optional<UUID> assetID() const;
    std::optional<Date> modifyDate() const;
    std::optional<std::string> insertingAssetID(const UUID& id) const;
    static Resolution resolve(const VTXMPDocument& local, const VTXMPDocument& remote);

    std::optional<StartTag> descriptionStartTag() const;
    std::optional<std::string> elementValue(std::string_view name) const;
    std::optional<std::string> replacingElementValue(std::string_view name, std::string_view value) const;
    static std::string unescapeEntities(std::string_view value);
    // True when the bytes are well-formed UTF-8.
    static bool isUTF8(std::string_view bytes);
};

// Each byte as two lower-case hexadecimal digits.
std::string lowerHex(const std::uint8_t* data, std::size_t size);


}  // namespace vt
