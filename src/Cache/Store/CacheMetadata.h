// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Cache/Keys/SourceIdentity.h"
#include "Cache/Keys/XMPTransformState.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The "metadata" JSON file of one cached variant (one develop state of one image). Dates are
// stored as seconds since 2001-01-01 00:00:00 UTC; the file is compact JSON.
struct CacheMetadata {
    static constexpr std::int64_t currentFormatVersion = 3;

    // The source as it was when one level was rendered.
    struct LevelStamp {
        Date originalModificationDate;
        Date cacheCreationDate;
        std::optional<std::int64_t> sourceByteSize;

        bool operator==(const LevelStamp&) const = default;
    };

    Date originalModificationDate;  // of the source, when the variant was last written
    Date cacheCreationDate;         // when the variant was last written
    XMPTransformState xmpTransform;
    std::int64_t formatVersion = currentFormatVersion;
    std::optional<std::int64_t> sourceByteSize;
    std::optional<Date> modificationDate;  // the one date of older entries; never written
    // One stamp per level, under "levels": regenerating one level must not make its older
    // siblings look fresh again. Absent in entries that keep one stamp for the whole
    // variant; their variant fields then stand for every level.
    std::optional<std::map<Resolution, LevelStamp>> levels;

    // The stamp the validity test compares for a level: its own when the entry keeps stamps
    // per level (nothing when that level has none), else the variant's.
    std::optional<LevelStamp> stampFor(Resolution level) const;

    // Not written before the source's last change, and written from a source of this size.
    static bool isFresh(const LevelStamp& stamp, const SourceIdentity& source);

    // Compact JSON; nothing when the develop state has no JSON form.
    std::optional<std::string> encode() const;
    // Tolerant reading: either both dates, or the older single "modificationDate" for both
    // (else "Missing date information"); a readable "xmpTransform" is required; a missing or
    // mistyped "formatVersion" reads as 1 and "sourceByteSize" as none.
    static Result<CacheMetadata> decode(std::string_view json);
    static Result<CacheMetadata> fromJSON(const Value& json);

    bool operator==(const CacheMetadata&) const = default;
};

}  // namespace vt
