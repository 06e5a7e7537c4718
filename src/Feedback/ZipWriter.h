// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace vt {

using ZipBytes = std::vector<std::uint8_t>;

// A complete ZIP archive of one entry (local header, data, central directory, end record;
// no ZIP64, no data descriptor, no extra fields), built in memory. The data is deflated when
// that makes it strictly smaller, else stored. Nothing when the entry cannot be represented:
// an empty name, a name of more than 65535 UTF-8 bytes, data of more than 0xFFFFFFEF bytes,
// or an archive whose central directory would start past 4 GiB. Stateless and thread-safe;
// the time stamp is the current local time.
std::optional<ZipBytes> zipSingleFile(std::string_view name, std::string_view data);

namespace zip {

// CRC-32 as ZIP defines it (reflected 0xEDB88320); 0 for no data.
std::uint32_t crc32(std::string_view data);
// A raw RFC 1951 stream of the data that fits n + n/2 + 128 bytes, or nothing (also for no data).
std::optional<ZipBytes> rawDeflate(std::string_view data);
// DOS date in the upper 16 bits, DOS time in the lower: years before 1980 count as 1980 and
// years after 2107 as 2107, seconds are halved and rounded down.
std::uint32_t dosDateTime(const std::tm& local);
// dosDateTime of the process clock's "now" in the local time zone.
std::uint32_t dosDateTimeNow();
void appendLittleEndianUInt16(ZipBytes& out, std::uint16_t value);
void appendLittleEndianUInt32(ZipBytes& out, std::uint32_t value);

}  // namespace zip

}  // namespace vt
