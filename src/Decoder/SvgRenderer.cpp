// SPDX-License-Identifier: GPL-3.0-or-later
// librsvg brings glib, whose headers clash with Qt's: this file stays free of Qt.
#include "Decoder/SvgRenderer.h"

#include "Decoder/CairoPicture.h"
#include "Platform/Image/Resampler.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <memory>

namespace vt {

namespace {

// Draws SVG documents with librsvg onto a cairo surface and converts the result to a picture. A
// file or a block of bytes becomes a handle, its resolution is set, and one shared routine sizes
// and draws it; the size query stops after the handle and reads only the dimensions. Handles,
// surfaces and contexts are released by the deleters here, while librsvg's error objects are
// turned into the program's own error type.
struct ObjectUnref { void operator()(gpointer p) const { if (p) g_object_unref(p); } };
struct SvgSurfaceDestroy { void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); } };
struct SvgContextDestroy { void operator()(cairo_t* c) const { cairo_destroy(c); } };

// Takes ownership of the GError: the message is copied out before the error is freed. A null error
// or message gives the fallback text.
Error svgError(GError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return Error{EILSEQ, message};
}

// The document's own size, or its view box when it only gives proportions.
std::optional<SvgSize> intrinsicSize(RsvgHandle* handle) {
    double width = 0, height = 0;
    // Fails when width and height cannot be turned into pixels, for example when they are
    // percentages; the view box is tried next.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0)
        return SvgSize{width, height};
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) return SvgSize{viewBox.width, viewBox.height};
    return std::nullopt;
}

Result<platform::Picture> render(RsvgHandle* handle, int maxPixelSize) {
    // No proportions at all: a square.
    const SvgSize size = intrinsicSize(handle).value_or(SvgSize{1.0, 1.0});
    const double longSide = std::max(size.width, size.height);
    // A 200 × 100 document at 512 becomes 512 × 256. The long side is above zero here, because
    // sizes that are not positive were rejected or replaced by 1 × 1, and a very thin document
    // still gets one pixel.
    const int w = std::max(1, int(std::lround(size.width * maxPixelSize / longSide)));
    const int h = std::max(1, int(std::lround(size.height * maxPixelSize / longSide)));
    // A new image surface starts fully transparent, so whatever the document leaves undrawn stays
    // transparent.
    std::unique_ptr<cairo_surface_t, SvgSurfaceDestroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return Error{ENOMEM, "cannot create a drawing surface"};
    std::unique_ptr<cairo_t, SvgContextDestroy> cr(cairo_create(surface.get()));
    // The viewport spans the whole surface, and librsvg scales the document to fit it.
    const RsvgRectangle viewport{0, 0, double(w), double(h)};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
        return svgError(error, "the SVG document cannot be drawn");
    }
    // Finishes pending drawing before the pixels are read directly.
    cairo_surface_flush(surface.get());
    platform::Picture picture = pictureFromCairoARGB32(cairo_image_surface_get_data(surface.get()), w, h,
                                                       std::size_t(cairo_image_surface_get_stride(surface.get())), false);
    if (picture.isNull()) return Error{ENOMEM, "out of memory"};
    return picture;
}

using Handle = std::unique_ptr<RsvgHandle, ObjectUnref>;

Result<Handle> handleForData(std::string_view bytes) {
    if (bytes.empty()) return Error{EILSEQ, "no SVG data"};
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), gsize(bytes.size()), &error));
    if (!handle) return svgError(error, "unreadable SVG document");
    // Must be set before the size is read or the document drawn, since physical units depend on
    // it: at 96, one inch becomes 96 pixels.
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

}  // namespace

// Same path as the in-memory variant, except that librsvg reads the file itself; the size is
// checked before the file is touched.
Result<platform::Picture> renderSvg(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) return Error{EINVAL, "no size to draw at"};
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_file(file.c_str(), &error));
    if (!handle) return svgError(error, "unreadable SVG document");
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return render(handle.get(), maxPixelSize);
}

Result<platform::Picture> renderSvgData(std::string_view bytes, int maxPixelSize) {
    if (maxPixelSize <= 0) return Error{EINVAL, "no size to draw at"};
    auto handle = handleForData(bytes);
    if (!handle) return handle.error();
    return render(handle->get(), maxPixelSize);
}

// Unlike drawing, there is no square fallback: an unreadable document and one without any
// dimensions both give nothing.
std::optional<SvgSize> svgIntrinsicSizeOfData(std::string_view bytes) {
    auto handle = handleForData(bytes);
    if (!handle) return std::nullopt;
    return intrinsicSize(handle->get());
}

}  // namespace vt
