// SPDX-License-Identifier: GPL-3.0-or-later
// Flat C interface to the camera RAW decoder: linear float RGB decodes and the embedded
// JPEG preview. Everything handed out is released through the matching free function.
// No entry reports failure other than by its return value, and none writes a log.
#ifndef VT_RAWBRIDGE_RAWBRIDGE_H
#define VT_RAWBRIDGE_RAWBRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RawBridgeImage {
    int32_t width;          /* after orientation, > 0 */
    int32_t height;         /* after orientation, > 0 */
    int32_t channels;       /* always 3 */
    float* pixels;          /* width * height * 3 floats, top row first, R G B; null when
                               the rows went to a RawBridgeRowSink */
    uint32_t orientation;   /* the file's EXIF orientation, already applied when 2..8 */
    float iso;
    float exposure_time;    /* seconds */
    float f_number;
    float focal_length;     /* millimetres */
    float wb_multipliers[3];
    char make[64];
    char model[64];
} RawBridgeImage;

/* Any non-zero half_size asks for about half the width and half the height. */
RawBridgeImage* rawbridge_decode(const char* path, int32_t half_size);
/* For a request of long_edge pixels, from one read of the file: the half-size decode
   when long_edge is at most 1200 or the half size is at least that long, else the full
   size (the half size when the full decode fails). A non-zero bin_below_half bins a plain
   Bayer sensor's half size further, down to the smallest size whose long side still has
   long_edge pixels. */
RawBridgeImage* rawbridge_decode_for_long_edge(const char* path, int32_t long_edge, int32_t bin_below_half);

/* Takes a full-size develop band by band instead of as one float image. begin receives the
   size before orientation and the orientation (1..8) the rows are to be turned by, before
   any rows; zero declines, and the pixels come as usual. rows receives rows
   [first, first + count) before orientation, width * 3 floats each, with the values the
   float image would hold; it is called from several threads at once for disjoint rows. */
typedef struct RawBridgeRowSink {
    void* context;
    int32_t (*begin)(void* context, int32_t width, int32_t height, uint32_t orientation);
    void (*rows)(void* context, int32_t first, int32_t count, const float* rgb);
} RawBridgeRowSink;

/* rawbridge_decode_for_long_edge, except that a plain Bayer sensor's full size goes to the
   sink when it takes it; the record then has no pixels (null) and the oriented size. */
RawBridgeImage* rawbridge_decode_for_long_edge_to_sink(const char* path, int32_t long_edge, int32_t bin_below_half,
                                                       const RawBridgeRowSink* sink);
void rawbridge_free_image(RawBridgeImage* image);

/* The largest complete embedded JPEG; *out_length (when given) receives its size.
   On failure returns null and leaves *out_length untouched. */
uint8_t* rawbridge_extract_preview(const char* path, size_t* out_length);
void rawbridge_free_buffer(uint8_t* buffer);

/* 1 when the decoder can open the file and has a decoder for it, else 0. */
int32_t rawbridge_probe(const char* path);

#ifdef __cplusplus
}
#endif

#endif
