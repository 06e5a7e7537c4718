// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/JpegCompressor.h"

#include "Platform/Image/Detail/Exif.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vt::platform::detail {

namespace {

// Compresses 8-bit RGB rows with libjpeg into a string that grows in memory. A caller configures
// the object, starts the compressor, writes the metadata, feeds rows through cinfo and then takes
// the bytes. Meanwhile libjpeg calls the destination functions, which make the first buffer and
// double it whenever it is full. Errors leave through err, so a caller sets its jump point before
// the first step.
constexpr std::size_t kFirstBufferBytes = 1 << 16;

}  // namespace

JpegCompressor::JpegCompressor() {
    // The error manager comes before jpeg_create_compress, which reports through it; dest comes
    // after, because that call zeroes the struct's other fields.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.output_message = jpegSilentOutput;
    jpeg_create_compress(&cinfo);
    destination_.owner = this;
    destination_.manager.init_destination = initDestination;
    destination_.manager.empty_output_buffer = emptyOutputBuffer;
    destination_.manager.term_destination = termDestination;
    cinfo.dest = &destination_.manager;
}

JpegCompressor::~JpegCompressor() { jpeg_destroy_compress(&cinfo); }

void JpegCompressor::configure(int width, int height, const EncodeOptions& options) {
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // A quality of 0.85 gives 85, and 0 gives 1. This follows jpeg_set_defaults, which would reset
    // the quantization tables.
    const int quality = std::clamp(int(std::lround(options.quality * 100.0)), 1, 100);
    jpeg_set_quality(&cinfo, quality, TRUE);
}

std::string JpegCompressor::exifPayload(const EncodeOptions& options) {
    if (!options.orientation) return {};
    // The length 2 is given because a bare literal would end at its first zero byte.
    return "Exif" + std::string("\0\0", 2) + exifWithOrientation(*options.orientation);
}

// Runs after jpeg_start_compress and before the first row, the only stretch where libjpeg takes
// markers.
void JpegCompressor::writeMetadata(const std::string& exif, const std::string& icc) {
    if (!exif.empty()) {
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
    }
    if (!icc.empty()) {
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
    }
}

std::size_t JpegCompressor::written() const { return bytes_.size() - destination_.manager.free_in_buffer; }

std::string JpegCompressor::takeBytes() {
    bytes_.resize(written());
    destination_.manager.next_output_byte = nullptr;
    destination_.manager.free_in_buffer = 0;
    return std::move(bytes_);
}

void JpegCompressor::initDestination(j_compress_ptr cinfo) {
    // The cast holds only while manager is the first member of Destination.
    JpegCompressor& self = *reinterpret_cast<Destination*>(cinfo->dest)->owner;
    if (!self.grow(kFirstBufferBytes)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    self.destination_.manager.next_output_byte = reinterpret_cast<JOCTET*>(self.bytes_.data());
    self.destination_.manager.free_in_buffer = self.bytes_.size();
}

// libjpeg calls this when the whole buffer is full: double it.
boolean JpegCompressor::emptyOutputBuffer(j_compress_ptr cinfo) {
    JpegCompressor& self = *reinterpret_cast<Destination*>(cinfo->dest)->owner;
    const std::size_t full = self.bytes_.size();
    if (!self.grow(full * 2)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    // Growing may move the bytes, so the pointer is taken anew. From 65536 full bytes the string
    // goes to 131072, and writing resumes at offset 65536 with 65536 free.
    self.destination_.manager.next_output_byte = reinterpret_cast<JOCTET*>(self.bytes_.data()) + full;
    self.destination_.manager.free_in_buffer = full;
    return TRUE;
}

// No exception may pass through libjpeg: the caller turns a failure into a libjpeg error.
bool JpegCompressor::grow(std::size_t size) {
    try {
        bytes_.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Nothing is left to flush: takeBytes cuts off the unused tail, which also works after
// jpeg_abort_compress, where this is not called.
void JpegCompressor::termDestination(j_compress_ptr) {}

}  // namespace vt::platform::detail
