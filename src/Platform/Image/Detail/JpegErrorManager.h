// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg's error handling for the image code's .cpp files only: this header pulls in
// jpeglib.h. libjpeg reports fatal errors by calling error_exit, which must not return;
// we jump back to the caller's setjmp with the library's message kept.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vt::platform::detail {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] inline void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings and traces are not printed to stderr.
inline void jpegSilentOutput(j_common_ptr) {}

}  // namespace vt::platform::detail
