// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// A point of the vectorscope's chroma plane: u the blue difference (right), v the red
// difference (up).
struct ChromaUV {
    float u = 0;
    float v = 0;
};

// The chroma point of an encoded RGB colour: its Rec.709 colour differences, doubled so that
// each reaches ±1 at its extreme. The density image and the white-balance marker both place
// colours with this, so the marker lands where its colour's pixels do.
inline ChromaUV pbRec709Chroma(float r, float g, float b) {
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return {2.0f * (b - y) / 1.8556f, 2.0f * (r - y) / 1.5748f};
}

}  // namespace vt
