// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image's sidecar is written, and the RAW-twin index that decides its name.
#include "Metadata/Sidecar/XMPWriter.h"

#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"

#include <mutex>

namespace vt {

// The RAW-twin index lives in the folder listing the sidecar lookup keeps, so that the
// name a sidecar is written under and the name it is looked for under come from one look at
// the folder.
std::shared_ptr<const XMPWriter::SiblingIndex> XMPWriter::rawSiblingIndex(const URL& folder) {
    auto listing = sidecar_detail::folderListing(folder);
    return {listing, &listing->rawSiblings};
}

void XMPWriter::invalidateSiblingIndex(const URL& folder) {
    auto& state = sidecar_detail::processState();
    std::lock_guard lock(state.memoLock);
    state.listings.erase(folder.string());
}

std::optional<XMPWriter::URL> XMPWriter::siblingWithSameBaseName(const URL& image) {
    return sidecar_detail::rawTwin(*sidecar_detail::folderListing(image.parent_path()), image.filename().string());
}

bool XMPWriter::hasSiblingWithSameBaseName(const URL& image) { return siblingWithSameBaseName(image).has_value(); }

std::string XMPWriter::sidecarBaseName(const URL& image) {
    const URL folder = image.parent_path();
    return sidecar_detail::sidecarBaseName(folder, *sidecar_detail::folderListing(folder), image.filename().string());
}

XMPWriter::URL XMPWriter::sidecarURLForWriting(const URL& image) { return sidecar_detail::sidecarsForWriting(image).sidecar; }

std::optional<XMPWriter::URL> XMPWriter::secondSidecarForWriting(const URL& image) {
    return sidecar_detail::sidecarsForWriting(image).second;
}

std::optional<XMPWriter::URL> XMPWriter::openStemSidecar(const URL& image) {
    if (XMPSidecarRedirect::overriddenSidecarURL(image)) return std::nullopt;
    const URL folder = image.parent_path();
    return sidecar_detail::openStemSidecar(folder, *sidecar_detail::folderListing(folder), image.filename().string());
}

namespace sidecar_detail {

SidecarsForWriting sidecarsForWriting(const std::filesystem::path& image) {
    if (std::optional<XMPWriter::URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) return {*redirected, {}};
    const XMPWriter::URL folder = image.parent_path();
    const auto listing = folderListing(folder);
    const SidecarBases bases = sidecarBases(folder, *listing, image.filename().string());
    // An existing "IMG_1.XMP" is written in place rather than given a lower-case twin.
    const std::string name = bases.base + ".xmp";
    SidecarsForWriting found{existingSidecar(folder, *listing, name).value_or(folder / name), {}};
    if (bases.other) found.second = existingSidecar(folder, *listing, *bases.other + ".xmp");
    return found;
}

}  // namespace sidecar_detail

}  // namespace vt
