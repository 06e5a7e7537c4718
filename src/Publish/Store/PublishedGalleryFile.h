// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Publish/PublishedGalleryEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One element of "published-galleries.json": a gallery this version reads, or an element it
// cannot read (a newer program's kind of gallery, say), kept exactly as it was so that
// rewriting the list never loses it.
struct PublishedGallerySlot {
    std::optional<PublishedGalleryEntry> entry;
    Value kept;  // the element as read, when `entry` is absent

    // The gallery's id, also of a kept element when it has one; empty otherwise.
    std::string id() const;
};

// The list file's format: a JSON array, pretty-printed with sorted keys, "/" written as
// "\/", dates as ISO-8601 UTC to the second.
namespace PublishedGalleryFile {

// Error when the text is not a JSON array. Elements are read one by one; a date with
// fractional seconds is read to the whole second.
Result<std::vector<PublishedGallerySlot>> decode(std::string_view text);
std::string encode(const std::vector<PublishedGallerySlot>& slots);
std::string encode(const std::vector<PublishedGalleryEntry>& entries);

}  // namespace PublishedGalleryFile

}  // namespace vt
