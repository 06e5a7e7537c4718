// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/PlaceholderTile.h"

#include "Decoder/CairoPicture.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

namespace vt {

namespace {

// Paints a square tile with cairo in layers, background first, then the dashed frame, then the
// label, and converts the finished surface to a picture. Measurements are fractions of the side,
// so tiles of different sizes look alike. The drawing takes its font size from the same function
// that callers can query.
struct SurfaceDestroy { void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); } };
struct ContextDestroy { void operator()(cairo_t* c) const { cairo_destroy(c); } };

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "é" counts
// once.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

// Up to four characters get the larger type: on a 256-pixel tile "PDF" is drawn at 56.32 and a
// five-character label at 40.96.
double placeholderFontSize(const std::string& label, int side) {
    return (characterCount(label) <= 4 ? 0.22 : 0.16) * side;
}

platform::Picture drawPlaceholderTile(const std::string& label, int side) {
    if (side <= 0) return {};
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    const double s = side;

    cairo_set_source_rgba(c, 0.16, 0.16, 0.18, 1.0);
    cairo_paint(c);

    const double inset = 0.12 * s;
    cairo_rectangle(c, inset, inset, s - 2 * inset, s - 2 * inset);
    cairo_set_source_rgba(c, 0.45, 0.45, 0.5, 1.0);
    // The stroke never gets thinner than one pixel; below a side of about 84 this floor applies.
    cairo_set_line_width(c, std::max(0.012 * s, 1.0));
    const double dashes[2] = {0.05 * s, 0.035 * s};
    cairo_set_dash(c, dashes, 2, 0.0);
    cairo_stroke(c);
    cairo_set_dash(c, nullptr, 0, 0.0);

    cairo_select_font_face(c, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(c, placeholderFontSize(label, side));
    cairo_set_source_rgba(c, 0.78, 0.78, 0.82, 1.0);
    cairo_text_extents_t extents{};
    cairo_text_extents(c, label.c_str(), &extents);
    // Centre the drawn glyphs' bounds, not the advance box.
    cairo_move_to(c, (s - extents.width) / 2 - extents.x_bearing, (s - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(c, label.c_str());
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface.get());
    return pictureFromCairoARGB32(cairo_image_surface_get_data(surface.get()), side, side,
                                  std::size_t(cairo_image_surface_get_stride(surface.get())), true);
}

}  // namespace vt
