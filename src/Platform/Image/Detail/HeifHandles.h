// SPDX-License-Identifier: GPL-3.0-or-later
// Owners of libheif's objects for the image code's .cpp files only: this header pulls in
// libheif/heif.h.
#pragma once

#include <memory>
#include <string>

#include <libheif/heif.h>

namespace vt::platform::detail {

struct HeifContextFree { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HeifHandleRelease { void operator()(heif_image_handle* h) const { heif_image_handle_release(h); } };
struct HeifImageRelease { void operator()(heif_image* i) const { heif_image_release(i); } };
using HeifContextPtr = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandlePtr = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageRelease>;

// libheif's own message, or the fallback when it gives none.
inline std::string heifMessage(const heif_error& error, const char* fallback) {
    return error.message && *error.message ? error.message : fallback;
}

}  // namespace vt::platform::detail
