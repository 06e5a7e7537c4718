// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <span>

namespace vt::bench {

// This program's scratch folder, made on first use and removed when the program ends.
const std::filesystem::path& scratchDir();
// A new empty folder in the scratch folder, named after `label` and made unique, for a
// benchmark that wants a clean slate per run (it may remove the folder itself).
std::filesystem::path freshFolder(std::string_view label);
// The name a writer of `file` writes it under before renaming it into place: its own, so that
// two benchmark programs filling one kept folder at once never take each other's half file.
std::filesystem::path partialFileFor(const std::filesystem::path& file);
// Writes the photos of a kept folder that are missing: photo `i` (0 to count - 1) as `dir` /
// name(i), by write(partial file, i) on `threads` threads, each under a name of its own (see
// partialFileFor) and renamed into place when whole, so that an interrupted run leaves no half
// photo.
void fillKeptFolder(const std::filesystem::path& dir, int count, int threads,
                    const std::function<std::string(int)>& name,
                    const std::function<bool(const std::filesystem::path&, int)>& write);
// A new folder (see freshFolder) holding a hard link to every whole file of `folder`: a run's own
// copy of a kept photo folder, made at once, which the run may remove.
std::filesystem::path linkedCopy(const std::filesystem::path& folder, std::string_view label);
// An empty file: all a folder listing needs of it.
void touchFile(const std::filesystem::path& file);

// Colour filter arrays for the synthetic DNGs: plain RGGB, and the 6 x 6 X-Trans layout as
// Fujifilm bodies write it.
inline constexpr std::array<std::uint8_t, 4> kRggb = {0, 1, 1, 2};
inline constexpr std::array<std::uint8_t, 36> kXTrans = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                                          1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};

// Writes a 6000 x 4000 DNG under `cfa` into the scratch folder: 14-bit white, soft
// gradients with fine detail and some highlights above white, uncompressed, so that a
// decode costs the develop's time, not a codec's.
std::filesystem::path writeSyntheticDng(const std::string& name, std::span<const std::uint8_t> cfa);

// The RGGB one, written once per program.
const std::filesystem::path& syntheticBayerDng();

}  // namespace vt::bench
