// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/TiffStream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vt::platform::detail {

namespace {

// Lets libtiff read and write a TIFF held in memory, through callbacks that get the TiffStream
// back as their handle. Reads, writes and seeks share the one offset in that stream, so each
// transfer starts where the last one ended. Errors land in the same stream's lastError, while
// warnings are dropped.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(2) << 30;

TiffStream& streamOf(thandle_t h) { return *static_cast<TiffStream*>(h); }

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
    TiffStream& s = streamOf(h);
    if (!s.readData || size < 0) return -1;
    // Zero bytes are left when a seek went to or past the end; testing that first keeps the
    // unsigned subtraction from wrapping.
    const std::size_t n = std::min<std::size_t>(std::size_t(size), s.size > s.offset ? s.size - s.offset : 0);
    std::memcpy(buffer, s.readData + s.offset, n);
    s.offset += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t h, void* buffer, tmsize_t size) {
    TiffStream& s = streamOf(h);
    if (!s.writeData || size < 0) return -1;
    const std::size_t end = s.offset + std::size_t(size);
    // Grows only when the write passes the end: 4 bytes at offset 8 of a 10-byte vector make it
    // 12, while rewriting earlier bytes keeps its length. A gap left by a seek is filled with
    // zeros.
    if (end > s.writeData->size()) s.writeData->resize(end);
    std::memcpy(s.writeData->data() + s.offset, buffer, std::size_t(size));
    s.offset = end;
    s.size = std::max(s.size, end);
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    TiffStream& s = streamOf(h);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = std::int64_t(s.offset);
    else if (whence == SEEK_END) base = std::int64_t(s.size);
    // A backward move arrives as a wrapped unsigned value; the signed cast restores it, so -4 from
    // the end of 100 bytes gives 96.
    const std::int64_t target = base + std::int64_t(offset);
    if (target < 0) return toff_t(-1);
    s.offset = std::size_t(target);
    return toff_t(target);
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(streamOf(h).size); }
// Returning 0 declines memory mapping, so libtiff falls back to readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int errorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* s = static_cast<TiffStream*>(user);
    s->lastError = module && *module ? std::string(module) + ": " + text : std::string(text);
    return 1;  // handled: nothing reaches standard error
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TiffPtr openTiff(TiffStream& stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &stream);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif && stream.lastError.empty()) stream.lastError = "not a readable TIFF file";
    return TiffPtr(tif);
}

}  // namespace vt::platform::detail
