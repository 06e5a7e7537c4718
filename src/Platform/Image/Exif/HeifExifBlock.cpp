// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Exif/HeifExifBlock.h"

#include <libheif/heif.h>

#include <memory>
#include <vector>

namespace vt::platform::detail {

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// EXIF blocks are a few kilobytes; anything past this is damage, not metadata.
constexpr std::size_t kMaxExifBlock = 16u << 20;

}  // namespace

std::optional<std::string> heifExifBlock(const std::filesystem::path& path) {
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) return std::nullopt;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw) return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleRelease> handle(raw);

    const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "Exif");
    if (count <= 0) return std::nullopt;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), ids[std::size_t(i)]);
        if (size < 4 || size > kMaxExifBlock) continue;
        std::string block(size, '\0');
        if (heif_image_handle_get_metadata(handle.get(), ids[std::size_t(i)], block.data()).code != heif_error_Ok) continue;
        // A big-endian offset from the end of these four bytes to the TIFF header.
        const auto* b = reinterpret_cast<const unsigned char*>(block.data());
        const std::size_t offset = (std::size_t(b[0]) << 24 | std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3]);
        if (offset > size - 4) continue;
        return block.substr(4 + offset);
    }
    return std::nullopt;
}

}  // namespace vt::platform::detail
