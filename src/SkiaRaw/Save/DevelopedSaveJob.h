// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"
#include "SkiaRaw/Render/PBDevelopSnapshot.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

// Save modes: 0 TIFF in the output profile, 1 TIFF converted to sRGB, 2 HDR HEIC (PQ).
inline constexpr int kSaveModeProfileTIFF = 0;
inline constexpr int kSaveModeSRGBTIFF = 1;
inline constexpr int kSaveModeHDR = 2;

// One save, captured on the main thread.
struct PBDevelopedSaveJob {
    PBDevelopSnapshot snapshot;
    int orientation = 1;  // applied to a fresh decode
    bool denoise = false;
    int mode = kSaveModeProfileTIFF;  // any other value behaves as 0
    std::filesystem::path photo;       // the photograph being edited
    std::filesystem::path output;      // the name chosen when the save started
    std::shared_ptr<RawDecodeBackend> decoders;  // for a fresh decode when there is no source
    RawDecodeEngine engine = RawDecodeEngine::bridge;  // the view's: a fresh decode uses its pixels
};

struct PBDevelopedSaveResult {
    std::string message;           // the status text
    std::filesystem::path written; // empty on failure
};

// Develops and writes the copy. The file is written under a hidden temporary name and then
// renamed to the chosen name without replacing anything: when that name was taken meanwhile
// the next free one is used. A failure leaves no file. Runs on any background thread.
PBDevelopedSaveResult pbRunDevelopedSave(const PBDevelopedSaveJob& job, const std::function<void(float)>& progress);

// Develops only: the source (decoded afresh when the snapshot has none) into 16-bit RGBA.
// Returns an error text, empty on success.
std::string pbDevelopForSave(const PBDevelopedSaveJob& job, std::optional<platform::PictureBuffer>& pixels,
                             const std::function<void(float)>& progress);

}  // namespace vt
