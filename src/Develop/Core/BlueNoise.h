// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// The 64×64 blue-noise dither table: 4096 floats indexed by row·64 + column, each
// (rank + 0.5)/4096 for a permutation of ranks built by void and cluster on a wrapping grid.
// Built once per process on first use; the same table in every run and on every machine.
const float* pbBlueNoiseTable();

// The dither offset in 0..1 for a pixel and channel (0 R, 1 G, 2 B); the table wraps every
// 64 pixels and each channel is shifted by the golden ratio so the three decorrelate.
float pbBlueNoiseOffset(int x, int y, int channel);

}  // namespace vt
