// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPContainers.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <vector>

namespace vt::platform::embedded_xmp {

namespace {
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
}  // namespace

// The primary image's metadata blocks of type "mime" that say they are XMP.
std::optional<std::string> readHEIF(const std::filesystem::path& path) {
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return std::nullopt;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw) return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleRelease> handle(raw);

    const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "mime");
    if (count <= 0) return std::nullopt;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        const char* contentType = heif_image_handle_get_metadata_content_type(handle.get(), ids[i]);
        if (!contentType || std::strcmp(contentType, "application/rdf+xml") != 0) continue;
        const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), ids[i]);
        if (size == 0 || size > kMaxEmbeddedXMPSize) return std::nullopt;
        std::string packet(size, '\0');
        if (heif_image_handle_get_metadata(handle.get(), ids[i], packet.data()).code != heif_error_Ok)
            return std::nullopt;
        return packet;
    }
    return std::nullopt;
}

}  // namespace vt::platform::embedded_xmp
