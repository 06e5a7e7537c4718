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

XMPWriter::URL XMPWriter::sidecarURLForWriting(const URL& image) {
    if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) return *redirected;
    const URL folder = image.parent_path();
    const auto listing = sidecar_detail::folderListing(folder);
    // An existing "IMG_1.XMP" is written in place rather than given a lower-case twin.
    const std::string name = sidecar_detail::sidecarBaseName(folder, *listing, image.filename().string()) + ".xmp";
    return sidecar_detail::existingSidecar(folder, *listing, name).value_or(folder / name);
}

std::optional<XMPWriter::URL> XMPWriter::secondSidecarForWriting(const URL& image) {
    if (XMPSidecarRedirect::overriddenSidecarURL(image)) return std::nullopt;
    const URL folder = image.parent_path();
    const auto listing = sidecar_detail::folderListing(folder);
    const sidecar_detail::SidecarBases bases = sidecar_detail::sidecarBases(folder, *listing, image.filename().string());
    if (!bases.other) return std::nullopt;
    return sidecar_detail::existingSidecar(folder, *listing, *bases.other + ".xmp");
}

std::optional<XMPWriter::URL> XMPWriter::openStemSidecar(const URL& image) {
    if (XMPSidecarRedirect::overriddenSidecarURL(image)) return std::nullopt;
    const URL folder = image.parent_path();
    return sidecar_detail::openStemSidecar(folder, *sidecar_detail::folderListing(folder), image.filename().string());
}

}  // namespace vt
