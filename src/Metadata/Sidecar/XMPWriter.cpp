// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPWriter.h"

#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Serialization/XMPSerializer.h"
#include "Metadata/Serialization/XMPSidecarMerge.h"
#include "Metadata/Serialization/XMPValueText.h"
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/StemSidecarOwner.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPWriter.h"

#include <cerrno>
#include <iostream>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The guard asks about the image, and about the file actually written, so that neither a
// redirected sidecar nor a link leads into a read-only folder.
std::optional<XMPWriteGuardError> refusal(const fs::path& image, const fs::path& target) {
    if (XMPWriteGuard::isReadOnly(image) || XMPWriteGuard::isReadOnly(target))
        return XMPWriteGuardError::readOnlyShare(image.filename().string());
    return std::nullopt;
}

struct ExistingSidecar {
    enum class Kind { missing, unreadable, text } kind;
    std::string text;

    bool isBlank() const { return kind != Kind::text || trimWhitespaceAndNewlines(text).empty(); }
};

ExistingSidecar readExisting(const fs::path& sidecar) {
    auto contents = platform::readFile(sidecar);
    if (!contents) {
        const int code = contents.error().code;
        if (code == ENOENT || code == ENOTDIR) return {ExistingSidecar::Kind::missing, {}};
        return {ExistingSidecar::Kind::unreadable, {}};
    }
    if (!isValidUTF8(*contents)) return {ExistingSidecar::Kind::unreadable, {}};
    return {ExistingSidecar::Kind::text, std::move(contents.value())};
}

// What a photo without a sidecar of its own shows is the open stem sidecar it reads: its own
// starts from that text, so a write keeps everything the photo showed and leaves the stem's
// one to the other photos. An unreadable one was never shown, and is left alone.
ExistingSidecar readExistingOrOpenStem(const fs::path& sidecar, const fs::path& image) {
    ExistingSidecar existing = readExisting(sidecar);
    if (existing.kind != ExistingSidecar::Kind::missing) return existing;
    if (const std::optional<fs::path> open = XMPWriter::openStemSidecar(image); open && *open != sidecar) {
        ExistingSidecar seed = readExisting(*open);
        if (seed.kind == ExistingSidecar::Kind::text) return seed;
    }
    return existing;
}

// A stem sidecar of a non-RAW photo names the photo's media type, so that the photo keeps it
// when another photo of the stem appears; a mark that is there already is left as it is.
std::string withOwnerMark(std::string text, const fs::path& sidecar, const fs::path& image) {
    const std::string name = image.filename().string();
    const sidecar_detail::NameParts parts = sidecar_detail::splitName(name);
    if (parts.extension.size() <= 1) return text;
    if (sidecar_detail::splitName(sidecar.filename().string()).stem != parts.stem) return text;
    const std::string_view type = sidecar_detail::mediaTypeOf(name);
    if (type.empty() || !sidecar_detail::sidecarMark(text).empty()) return text;
    const std::vector<XMPSidecarMerge::Attribute> mark{{"", "dc:format", '"', std::string(type)}};
    std::optional<std::string> marked = XMPSidecarMerge::mergeAttributes(text, mark, {}, XMPSidecarMerge::namespaceURIs());
    return marked ? std::move(*marked) : text;
}

XMPWriteStatus writeText(const fs::path& sidecar, std::string_view text) {
    if (Status written = platform::atomicWrite(sidecar, text); !written) return XMPWriterError(written.error());
    return {};
}

// Other tools compare xmp:MetadataDate to tell which copy is newer, so a date the sidecar
// already carries moves with the change; none is added where there was none.
std::optional<std::string> refreshedMetadataDate(std::string_view text, Date date) {
    const std::vector<XMPSidecarMerge::Attribute> attributes{{"", XMPPath::xmp("MetadataDate"), '"', dateText(date)}};
    const XMPSidecarMerge::NameSet lowerCaseSpelling{XMPPath::xmp("metadataDate")};
    return XMPSidecarMerge::mergeAttributes(text, attributes, lowerCaseSpelling, XMPSidecarMerge::namespaceURIs());
}

// Runs one read-merge-write of the sidecar under its edit lock; the memo entry goes before
// the lock is released and the written hook is called after it, success or failure.
template <class Body>
XMPWriteStatus editSidecar(const fs::path& sidecar, const fs::path& image, Body body) {
    XMPWriteStatus result;
    {
        XMPWriter::SidecarEditLock lock(sidecar);
        result = body();
        XMPSidecarManager::invalidate(image);
    }
    XMPSidecarRedirect::notifySidecarWritten(image);
    return result;
}

}  // namespace

XMPWriteStatus XMPWriter::writeSidecar(const XMPMetadata& metadata, const URL& image, SidecarChange change) {
    const URL sidecar = sidecarURLForWriting(image);
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    const std::string packet = XMPSerializer::serialize(metadata);
    return editSidecar(sidecar, image, [&]() -> XMPWriteStatus {
        const ExistingSidecar existing = readExistingOrOpenStem(sidecar, image);
        if (existing.kind == ExistingSidecar::Kind::unreadable) return XMPWriterError(XMPWriteError::sidecarNotReadable(sidecar));
        if (existing.isBlank()) return writeText(sidecar, withOwnerMark(packet, sidecar, image));
        // What the parser refuses, the caller's model never saw: a merge would drop it.
        const std::optional<XMPMetadata> current = XMPParser().parse(existing.text);
        if (!current) return XMPWriterError(XMPWriteError::sidecarNotMergeable(sidecar));
        std::optional<std::string> merged;
        if (change == SidecarChange::basicProperties) {
            // The merge owns, writes and deletes only the parts the model it is given holds.
            XMPMetadata basicPart;
            basicPart.basic = metadata.basic;
            merged = XMPSidecarMerge::merge(basicPart, XMPSerializer::serialize(basicPart), existing.text);
        } else {
            merged = XMPSidecarMerge::merge(metadata, packet, existing.text);
        }
        if (merged && current->basic && current->basic->metadataDate && metadata.basic && metadata.basic->metadataDate)
            merged = refreshedMetadataDate(*merged, *metadata.basic->metadataDate);
        if (!merged) return XMPWriterError(XMPWriteError::sidecarNotMergeable(sidecar));
        return writeText(sidecar, withOwnerMark(std::move(*merged), sidecar, image));
    });
}

XMPWriteStatus XMPWriter::writeOrientation(std::int64_t orientation, bool clear, const URL& image) {
    const URL sidecar = sidecarURLForWriting(image);
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    const std::string name(TIFFProperty::qualifiedOrientation);
    return editSidecar(sidecar, image, [&]() -> XMPWriteStatus {
        const ExistingSidecar existing = readExistingOrOpenStem(sidecar, image);
        if (existing.kind == ExistingSidecar::Kind::unreadable) return XMPWriterError(XMPWriteError::sidecarNotReadable(sidecar));
        if (!existing.isBlank() && !XMPParser().parse(existing.text)) return XMPWriterError(XMPWriteError::failedToWrite());
        if (existing.isBlank()) {
            if (clear) return {};
            const XMPPropertyText property{name, integerText(orientation)};
            return writeText(sidecar, withOwnerMark(XMPSerializer::documentText({&property, 1}), sidecar, image));
        }
        std::vector<XMPSidecarMerge::Attribute> attributes;
        XMPSidecarMerge::NameSet namesToDelete;
        if (clear) namesToDelete.insert(name);
        else attributes.push_back({"", name, '"', integerText(orientation)});
        const std::optional<std::string> merged =
            XMPSidecarMerge::mergeAttributes(existing.text, attributes, namesToDelete, XMPSidecarMerge::namespaceURIs());
        if (!merged) return XMPWriterError(XMPWriteError::failedToWrite());
        return writeText(sidecar, withOwnerMark(*merged, sidecar, image));
    });
}

XMPWriteStatus XMPWriter::writeSidecarText(std::string_view text, const URL& sidecar, const URL& image) {
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    return editSidecar(sidecar, image, [&] { return writeText(sidecar, text); });
}

XMPWriteStatus XMPWriter::writeSidecarText(std::string_view text, const URL& image) {
    return writeSidecarText(text, sidecarURLForWriting(image), image);
}

// The packet goes into a copy beside the image, which then replaces it; the image data is
// copied byte for byte, never decoded and encoded again.
XMPWriteStatus XMPWriter::writeEmbedded(const XMPMetadata& metadata, const URL& image) {
    if (auto refused = refusal(image, image)) return XMPWriterError(*refused);
    const std::string packet = XMPSerializer::serialize(metadata);
    const std::string ext = lowercaseExtension(image);
    const URL temporary = image.parent_path() / (UUID::random().string() + (ext.empty() ? "" : "." + ext));
    XMPWriteStatus result;
    std::error_code ec;
    if (Status copied = platform::EmbeddedXMPWriter::writeCopy(image, temporary, packet); !copied) {
        fs::remove(temporary, ec);
        result = XMPWriterError(XMPWriteError::failedToWrite());
    } else if (fs::rename(temporary, image, ec); ec) {
        const int code = ec.value();
        fs::remove(temporary, ec);
        result = XMPWriterError(Error{code, "Could not replace " + image.string() + ": " + std::generic_category().message(code)});
    }
    XMPSidecarManager::invalidate(image);
    return result;
}

XMPWriteStatus XMPWriter::writeSidecarAndEmbedded(const XMPMetadata& metadata, const URL& image) {
    if (XMPWriteStatus written = writeSidecar(metadata, image); !written) return written;
    if (XMPWriteStatus embedded = writeEmbedded(metadata, image); !embedded)
        std::cout << "\u26A0\uFE0F XMP sidecar written but failed to embed: " << embedded.error().description() << std::endl;
    else
        std::cout << "\u2705 XMP written to both sidecar and embedded" << std::endl;
    return {};
}

}  // namespace vt
