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
#include <functional>
#include <system_error>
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

// A sidecar a non-RAW photo reads names the photo's media type, so that the photo keeps it
// when another photo of the stem appears, and reads it rather than a second one another tool
// adds; a mark that is there already is left as it is.
std::string withOwnerMark(std::string text, const fs::path& sidecar, const fs::path& image) {
    const std::string name = image.filename().string();
    const sidecar_detail::NameParts parts = sidecar_detail::splitName(name);
    if (parts.extension.size() <= 1) return text;
    const std::string sidecarName = sidecar.filename().string();
    const std::string_view sidecarStem = sidecar_detail::splitName(sidecarName).stem;
    if (sidecarStem != parts.stem && sidecarStem != name) return text;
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

// `model` (serialised as `packet`) merged into a sidecar's text: the merge owns, writes and
// deletes only the parts the model holds. What the parser refuses, the caller's model never
// saw: a merge would drop it, so there is none.
std::optional<std::string> mergedInto(const std::string& text, const XMPMetadata& model, const std::string& packet) {
    const std::optional<XMPMetadata> current = XMPParser().parse(text);
    if (!current) return std::nullopt;
    std::optional<std::string> merged = XMPSidecarMerge::merge(model, packet, text);
    if (merged && current->basic && current->basic->metadataDate && model.basic && model.basic->metadataDate)
        merged = refreshedMetadataDate(*merged, *model.basic->metadataDate);
    return merged;
}

// Runs one read-merge-write of the sidecar (and of the photo's second one, kept in step) under
// their edit locks; the memo entry goes before the locks are released and the written hook is
// called after them, success or failure.
template <class Body>
XMPWriteStatus editSidecar(const fs::path& sidecar, const std::optional<fs::path>& second, const fs::path& image,
                           Body body) {
    XMPWriteStatus result;
    {
        XMPWriter::SidecarEditLocks locks(sidecar, second);
        result = body();
        XMPSidecarManager::invalidate(image);
    }
    XMPSidecarRedirect::notifySidecarWritten(image);
    return result;
}

// The change, merged into the photo's second sidecar as into the first. What it cannot read or
// merge keeps what it holds: the photo reads the first one.
void keepInStep(const std::optional<fs::path>& second, const std::function<std::optional<std::string>(const std::string&)>& merge) {
    if (!second) return;
    const ExistingSidecar existing = readExisting(*second);
    if (existing.kind != ExistingSidecar::Kind::text || existing.isBlank()) return;
    if (std::optional<std::string> merged = merge(existing.text)) (void)writeText(*second, *merged);
}

}  // namespace

XMPWriteStatus XMPWriter::writeSidecar(const XMPMetadata& metadata, const URL& image, SidecarChange change) {
    const auto [sidecar, second] = sidecar_detail::sidecarsForWriting(image);
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    const std::string packet = XMPSerializer::serialize(metadata);
    // A change of the basic properties merges only them: the merge owns, writes and deletes
    // only the parts the model it is given holds.
    XMPMetadata basicPart;
    std::string basicPacket;
    if (change == SidecarChange::basicProperties) {
        basicPart.basic = metadata.basic;
        basicPacket = XMPSerializer::serialize(basicPart);
    }
    const auto mergeInto = [&](const std::string& text) {
        return change == SidecarChange::basicProperties ? mergedInto(text, basicPart, basicPacket)
                                                        : mergedInto(text, metadata, packet);
    };
    return editSidecar(sidecar, second, image, [&]() -> XMPWriteStatus {
        const ExistingSidecar existing = readExistingOrOpenStem(sidecar, image);
        if (existing.kind == ExistingSidecar::Kind::unreadable) return XMPWriterError(XMPWriteError::sidecarNotReadable(sidecar));
        std::optional<std::string> text = packet;
        if (!existing.isBlank()) text = mergeInto(existing.text);
        if (!text) return XMPWriterError(XMPWriteError::sidecarNotMergeable(sidecar));
        XMPWriteStatus written = writeText(sidecar, withOwnerMark(std::move(*text), sidecar, image));
        if (written) keepInStep(second, mergeInto);
        return written;
    });
}

XMPWriteStatus XMPWriter::writeOrientation(std::int64_t orientation, bool clear, const URL& image) {
    const auto [sidecar, second] = sidecar_detail::sidecarsForWriting(image);
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    const std::string name(TIFFProperty::qualifiedOrientation);
    std::vector<XMPSidecarMerge::Attribute> attributes;
    XMPSidecarMerge::NameSet namesToDelete;
    if (clear) namesToDelete.insert(name);
    else attributes.push_back({"", name, '"', integerText(orientation)});
    const auto mergeInto = [&](const std::string& text) -> std::optional<std::string> {
        if (!XMPParser().parse(text)) return std::nullopt;
        return XMPSidecarMerge::mergeAttributes(text, attributes, namesToDelete, XMPSidecarMerge::namespaceURIs());
    };
    return editSidecar(sidecar, second, image, [&]() -> XMPWriteStatus {
        const ExistingSidecar existing = readExistingOrOpenStem(sidecar, image);
        if (existing.kind == ExistingSidecar::Kind::unreadable) return XMPWriterError(XMPWriteError::sidecarNotReadable(sidecar));
        XMPWriteStatus written;
        if (existing.isBlank()) {
            if (clear) return {};
            const XMPPropertyText property{name, integerText(orientation)};
            written = writeText(sidecar, withOwnerMark(XMPSerializer::documentText({&property, 1}), sidecar, image));
        } else {
            const std::optional<std::string> merged = mergeInto(existing.text);
            if (!merged) return XMPWriterError(XMPWriteError::failedToWrite());
            written = writeText(sidecar, withOwnerMark(*merged, sidecar, image));
        }
        if (written) keepInStep(second, mergeInto);
        return written;
    });
}

XMPWriteStatus XMPWriter::removeSidecars(const URL& image, std::size_t& removed) {
    const std::vector<URL> own = XMPSidecarManager::sidecarFilesBeside(image);
    const auto [empty, second] = sidecar_detail::sidecarsForWriting(image);
    if (auto refused = refusal(image, empty)) return XMPWriterError(*refused);
    bool wrote = false;
    XMPWriteStatus result;
    {
        const SidecarEditLocks locks(empty, second);
        for (const URL& sidecar : own) {
            std::error_code error;
            if (!fs::remove(sidecar, error) || error) {
                const int code = error ? error.value() : ENOENT;
                result = XMPWriterError(Error{code, "Could not delete " + sidecar.string() + ": " +
                                                        std::generic_category().message(code)});
                break;
            }
            ++removed;
        }
        // Asked afresh: with its own files gone, the photo may show a stem sidecar it shares.
        XMPSidecarManager::invalidate(image);
        if (result && openStemSidecar(image)) {
            result = writeText(empty, withOwnerMark(XMPSerializer::documentText({}), empty, image));
            wrote = true;
            XMPSidecarManager::invalidate(image);
        }
    }
    if (wrote) XMPSidecarRedirect::notifySidecarWritten(image);
    return result;
}

XMPWriteStatus XMPWriter::writeSidecarText(std::string_view text, const URL& sidecar, const URL& image) {
    if (auto refused = refusal(image, sidecar)) return XMPWriterError(*refused);
    // A text for the sidecar the photo reads (a synced change, one made while the disk was
    // away) reaches the second one it keeps in step, merged as a write of the same model would be.
    std::optional<URL> second;
    if (const sidecar_detail::SidecarsForWriting targets = sidecar_detail::sidecarsForWriting(image);
        platform::standardizedPath(sidecar) == platform::standardizedPath(targets.sidecar))
        second = targets.second;
    return editSidecar(sidecar, second, image, [&] {
        XMPWriteStatus written = writeText(sidecar, text);
        if (!written || !second) return written;
        const std::optional<XMPMetadata> model = XMPParser().parse(text);
        if (!model) return written;
        const std::string packet = XMPSerializer::serialize(*model);
        keepInStep(second, [&](const std::string& existing) { return mergedInto(existing, *model, packet); });
        return written;
    });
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
