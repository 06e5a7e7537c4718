// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Writing one develop record into the sidecars of many images as one undo step: paste,
// Paste Special, presets, history reverts, the grid's resets and XMP drops all go through
// apply. Each written file gets an XMP operations log entry and its thumbnails discarded.
namespace vt::RawDevelopClipboard {

using URL = std::filesystem::path;

// "Paste RAW Settings" for "PASTE_DEVELOP", "Apply Preset" for "APPLY_PRESET", else
// "Apply Develop Settings".
std::string undoActionName(std::string_view operationCode);

// The details of each file's operations log entry: `detail` itself for one file, else
// `detail` + " — selection of " + count, or "selection of " + count when `detail` is empty.
std::string operationDetails(const std::string& detail, std::size_t fileCount);

// An empty list does nothing. When the calling thread has a current sidecar undo
// transaction, the writes join it and run now on this thread; otherwise they run later on
// the global user-initiated queue as a new undo step named after the code. Never reports.
void apply(const Payload& payload, const std::vector<URL>& images, const std::string& operationCode,
           const std::string& detail);

// The writes themselves, on the calling thread, in list order. A file that cannot be
// written is logged and skipped. Each sidecar is held locked from its read to its write, so
// a concurrent change of the same sidecar (another apply, a rating) is never lost.
void applyToFiles(const Payload& payload, const std::vector<URL>& images, const std::string& operationCode,
                  const std::string& detail);

// Runs the work inside a new sidecar undo transaction named after the code, finished once
// afterwards; without an installed undo hook the work runs plainly.
void runInUndoTransaction(std::string_view operationCode, const std::function<void()>& work);

}  // namespace vt::RawDevelopClipboard
