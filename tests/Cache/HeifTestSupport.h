// SPDX-License-Identifier: GPL-3.0-or-later
// What libheif itself reads from a written level file.
#pragma once

#include "support/TestEnvironment.h"

#include <filesystem>
#include <string>

#include <libheif/heif.h>

namespace vt::test {

// Reads a level file into memory and reports what libheif finds in its primary image,
// independently of the program's own decoder.
struct HeifFacts {
    int lumaBits = 0;
    // Stays at -1 when the file has no nclx colour profile, just as lumaBits stays 0 when libheif
    // cannot read the file.
    int primaries = -1;
    int transfer = -1;
    bool hasExif = false;
};

inline HeifFacts inspectHeif(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    HeifFacts facts;
    heif_context* context = heif_context_alloc();
    // libheif keeps pointing into these bytes without copying them, so the string must outlive the
    // context.
    if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        facts.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
            facts.primaries = nclx->color_primaries;
            facts.transfer = nclx->transfer_characteristics;
            // The profile was allocated for the caller, who has to free it.
            heif_nclx_color_profile_free(nclx);
        }
        facts.hasExif = heif_image_handle_get_number_of_metadata_blocks(handle, "Exif") > 0;
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return facts;
}

}  // namespace vt::test
