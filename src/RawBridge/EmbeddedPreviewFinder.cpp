// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/EmbeddedPreviewFinder.h"

#include "RawBridge/JpegSpan.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace vt {

namespace {

// These limits bound the work on damaged or hostile input: IFD offsets followed, SubIFDs taken
// from one entry, and start sequences handed to jpeg_span in the scan.
constexpr size_t kMaxIfds = 64;
constexpr uint32_t kMaxSubIfdsPerEntry = 8;
constexpr int kMaxScannedStarts = 64;

enum : uint16_t {
    kTagCompression = 259,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagSubIfds = 330,
    kTagJpegOffset = 513,
    kTagJpegLength = 514,
};

// Reads integers in the file's byte order from a buffer it doesn't own. u16 and u32 do no bounds
// check, so call fits for the same range first.
class TiffReader {
public:
    TiffReader(const uint8_t* data, uint64_t size, bool littleEndian)
        : data_(data), size_(size), little_(littleEndian) {}

    uint16_t u16(uint64_t at) const {
        const uint8_t* b = data_ + at;
        return little_ ? uint16_t(b[0] | (b[1] << 8)) : uint16_t((b[0] << 8) | b[1]);
    }
    uint32_t u32(uint64_t at) const {
        const uint8_t* b = data_ + at;
        return little_ ? uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)
                       : (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    }
    // Written as a subtraction so that a large offset plus length can't wrap: with size 100, at 98
    // and length 4, the test is 4 <= 2 and fails.
    bool fits(uint64_t at, uint64_t length) const { return at <= size_ && length <= size_ - at; }

private:
    const uint8_t* data_;
    uint64_t size_;
    bool little_;
};

// True for little-endian (II, 42), false for big-endian (MM, 42), nothing when the bytes aren't a
// TIFF header. Callers must test the optional for presence apart from its value, since false is a
// valid answer.
std::optional<bool> tiffByteOrder(const uint8_t* d, uint64_t size) {
    if (size < 4) {
        return std::nullopt;
    }
    if (d[0] == 0x49 && d[1] == 0x49 && d[2] == 0x2A && d[3] == 0x00) {
        return true;
    }
    if (d[0] == 0x4D && d[1] == 0x4D && d[2] == 0x00 && d[3] == 0x2A) {
        return false;
    }
    return std::nullopt;
}

// Walks IFD0, its chain and SubIFDs (the next IFD before the SubIFDs), each IFD once.
std::vector<PreviewSpan> tiffCandidates(const TiffReader& tiff) {
    std::vector<PreviewSpan> candidates;
    // The offset of IFD0 is at byte 4, so the caller must have checked for at least 8 bytes. The
    // stack is last in, first out, which sets the order of the walk.
    std::vector<uint32_t> stack{tiff.u32(4)};
    std::unordered_set<uint32_t> taken;

    while (!stack.empty()) {
        const uint32_t offset = stack.back();
        stack.pop_back();
        // Offsets in a file can form a loop. Skipping those already taken makes the walk end.
        if (!taken.insert(offset).second) {
            continue;
        }
        // Offsets that don't fit count towards the limit too. Past it, the remaining entries are
        // popped without being read, so nothing new is pushed and the loop runs out.
        if (taken.size() > kMaxIfds || !tiff.fits(offset, 2)) {
            continue;
        }

        const uint32_t entries = tiff.u16(offset);
        uint32_t compression = 0;
        bool hasStrip = false;
        bool hasJpeg = false;
        uint64_t stripOffset = 0, stripLength = 0, jpegOffset = 0, jpegLength = 0;

        for (uint32_t i = 0; i < entries; ++i) {
            // Entries are 12 bytes each after a 2-byte count: for an IFD at 8 they start at 10,
            // 22, 34. The sum is done in 64 bits because offset may be near the 32-bit limit.
            const uint64_t pos = uint64_t(offset) + 2 + 12 * uint64_t(i);
            if (!tiff.fits(pos, 12)) {
                break;  // this and every later entry lies past the end
            }
            const uint16_t tag = tiff.u16(pos);
            const uint16_t type = tiff.u16(pos + 2);
            const uint32_t count = tiff.u32(pos + 4);
            // A SHORT (type 3) fills only the first two bytes of the value field. Read as 32 bits
            // in a big-endian file, compression 6 would come out as 0x60000.
            const uint32_t value = type == 3 ? tiff.u16(pos + 8) : tiff.u32(pos + 8);
            switch (tag) {
            case kTagCompression:
                compression = value;
                break;
            case kTagStripOffsets:
                // With more than one strip the value field holds the position of an array, not the
                // strip's own offset, so only single-strip images become candidates.
                if (count == 1) {
                    stripOffset = value;
                    if (!hasStrip) stripLength = 0;
                    hasStrip = true;
                }
                break;
            case kTagStripByteCounts:
                if (count == 1) {
                    stripLength = value;
                    if (!hasStrip) stripOffset = 0;
                    hasStrip = true;
                }
                break;
            case kTagJpegOffset:
                jpegOffset = value;
                if (!hasJpeg) jpegLength = 0;
                hasJpeg = true;
                break;
            case kTagJpegLength:
                jpegLength = value;
                if (!hasJpeg) jpegOffset = 0;
                hasJpeg = true;
                break;
            case kTagSubIfds:
                // A single SubIFD offset is stored in the entry itself; two or more are in an
                // array that value points to.
                if (count == 1) {
                    stack.push_back(value);
                } else if (count >= 2) {
                    const uint32_t n = std::min(count, kMaxSubIfdsPerEntry);
                    for (uint32_t j = 0; j < n; ++j) {
                        const uint64_t at = uint64_t(value) + 4 * uint64_t(j);
                        if (tiff.fits(at, 4)) {
                            stack.push_back(tiff.u32(at));
                        }
                    }
                }
                break;
            default:
                break;
            }
        }

        // These are only claims from the tags; findEmbeddedPreview checks the bytes. An offset
        // without its length keeps length 0 and is dropped there. One IFD can add both a strip and
        // a JPEG pair.
        if ((compression == 6 || compression == 7) && hasStrip) {
            candidates.push_back({stripOffset, stripLength});
        }
        if (hasJpeg) {
            candidates.push_back({jpegOffset, jpegLength});
        }

        // The link to the next IFD follows the declared number of entries. If the loop above
        // stopped early, this position is past the end as well and the fits test ends the chain.
        const uint64_t nextAt = uint64_t(offset) + 2 + 12 * uint64_t(entries);
        if (tiff.fits(nextAt, 4)) {
            const uint32_t next = tiff.u32(nextAt);
            if (next != 0) {
                // Pushed after the SubIFDs, so it is popped before them.
                stack.push_back(next);
            }
        }
    }
    return candidates;
}

bool isStartSequence(const uint8_t* data, uint64_t size, uint64_t at) {
    return at + 2 < size && data[at] == 0xFF && data[at + 1] == 0xD8 && data[at + 2] == 0xFF;
}

// Looks for JPEG start sequences anywhere; keeps the longest complete JPEG, the earlier
// one on a tie, and jumps over every JPEG it accepts.
std::optional<PreviewSpan> scanForJpeg(const uint8_t* data, uint64_t size) {
    std::optional<PreviewSpan> best;
    int examined = 0;
    uint64_t j = 0;
    for (;;) {
        // Bytes that are not FF cannot start a JPEG: jump to the next FF at once.
        if (data[j] != 0xFF) {
            const void* ff = std::memchr(data + j, 0xFF, size - j);
            if (ff == nullptr) {
                break;
            }
            const uint64_t at = uint64_t(static_cast<const uint8_t*>(ff) - data);
            // With size 100, an FF at 96 is still examined and one at 97 ends the scan.
            if (at + 4 > size) {
                break;  // the scan would have stopped on a plain byte before reaching it
            }
            j = at;
        }
        if (isStartSequence(data, size, j)) {
            // The true length isn't known here, so jpeg_span gets everything up to the end of the
            // data as its limit.
            const JpegSpanResult span = jpeg_span(data, size, j, size - j);
            ++examined;
            if (span.valid) {
                if (!best || span.length > best->length) {
                    best = PreviewSpan{j, span.length};
                }
                // Leaves when too little data follows for another start. This also keeps j inside
                // the buffer after the jump below.
                if (j + span.length + 3 >= size || examined >= kMaxScannedStarts) {
                    break;
                }
                // Jumping over the whole JPEG means that a thumbnail nested in its metadata isn't
                // examined on its own. After an invalid start the scan moves on by just one byte,
                // so a JPEG inside it can still be found.
                j += span.length;
                continue;
            }
        }
        // Stopping here guarantees that the next data[j] is in range.
        if (j + 4 >= size || examined >= kMaxScannedStarts) {
            break;
        }
        ++j;
    }
    return best;
}

}  // namespace

std::optional<PreviewSpan> findEmbeddedPreview(const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < 4) {
        return std::nullopt;
    }
    std::optional<PreviewSpan> found;
    // Tests that a byte order was found, not which one. The 8 bytes are what tiffCandidates needs
    // to read the first IFD offset.
    if (const auto little = tiffByteOrder(data, size); little && size >= 8) {
        const TiffReader tiff(data, size, *little);
        std::vector<PreviewSpan> candidates = tiffCandidates(tiff);
        // Longest claim first, so the first candidate that passes is the largest and the others
        // needn't be checked. The stable sort keeps the order of the IFD walk among equal lengths.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const PreviewSpan& a, const PreviewSpan& b) { return a.length > b.length; });
        for (const PreviewSpan& c : candidates) {
            // The order matters: size - c.offset is only meaningful once c.offset < size holds.
            // The span returned keeps the length from the tags, while the scan returns the length
            // jpeg_span measured.
            if (c.offset < size && c.length > 0 && c.length <= size - c.offset &&
                jpeg_span(data, size, c.offset, c.length).valid) {
                found = c;
                break;
            }
        }
    }
    // Reached for data that isn't TIFF and for TIFF files where no candidate passed.
    if (!found) {
        found = scanForJpeg(data, size);
    }
    if (!found || found->length == 0) {
        return std::nullopt;
    }
    return found;
}

}  // namespace vt
