// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/HeifMetadataBlocks.h"

#include "Platform/Image/Detail/HeifHandles.h"

#include <cstring>
#include <memory>

namespace vt::platform::detail {

// Opens the file with libheif, lists the metadata items of the primary image and copies out those
// that pass the content type and size filters. A failure before the listing returns an empty
// result, while a failure on one block skips just that block.
std::vector<std::string> heifMetadataBlocks(const std::filesystem::path& path, const char* type,
                                            const char* contentType, std::size_t maxSize) {
    std::vector<std::string> blocks;
    HeifContextPtr context(heif_context_alloc());
    if (!context) return blocks;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return blocks;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw) return blocks;
    // Declared after the context, so the handle is released before it.
    HeifHandlePtr handle(raw);

    const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), type);
    if (count <= 0) return blocks;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), type, ids.data(), count);
    // Bounded by the number of IDs filled in, which may be smaller than the count asked for.
    for (int i = 0; i < listed; ++i) {
        const heif_item_id id = ids[static_cast<std::size_t>(i)];
        if (contentType) {
            const char* declared = heif_image_handle_get_metadata_content_type(handle.get(), id);
            if (!declared || std::strcmp(declared, contentType) != 0) continue;
        }
        const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
        // Checked before the allocation, so a huge declared size costs no memory.
        if (size == 0 || size > maxSize) continue;
        std::string block(size, '\0');
        if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok) continue;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace vt::platform::detail
