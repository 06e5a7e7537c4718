// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

struct OFXInstance;
struct OFXPluginRecord;

// Runs one frame of RGBA floats (bottom row first, rows without padding) through an
// instance, at time 0 over the whole frame: BeginSequenceRender, Render, EndSequenceRender.
// The plug-in works on copies in the clips' own buffers and never sees the caller's pixels.
// Called with the host lock held.
struct OFXRenderer {
    // Nothing on success (the frame then holds the output), else the error text with the
    // frame untouched. A "reply default" answer counts as success but leaves the frame as
    // it was: the plug-in did not write its output, and its zeros are no picture.
    static std::optional<std::string> render(OFXInstance& instance, float* rgba, std::int32_t width,
                                             std::int32_t height);
};

}  // namespace vt
