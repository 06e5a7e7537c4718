// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/HeifOrientation.h"

#include "Platform/Image/Orientation.h"

#include <cstring>
#include <vector>

namespace vt::platform::detail {

namespace {

// Walks the box structure of a HEIF file in memory to find the primary item's ID, the list of
// properties and the associations between them, then folds that item's rotations and mirrors into
// one orientation code. A box is only a view into the caller's bytes, which must stay alive during
// the walk; its size is verified when the list of boxes is made, and each reader checks the body
// length it needs.
struct Box {
    const std::uint8_t* type = nullptr;
    const std::uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// The boxes in [data, data + size), in order; stops at the first malformed one.
std::vector<Box> children(const std::uint8_t* data, std::size_t size) {
    std::vector<Box> boxes;
    std::size_t offset = 0;
    // A header takes at least 8 bytes; the cap bounds the work and memory spent on a file full of
    // tiny boxes.
    while (offset + 8 <= size && boxes.size() < 10000) {
        std::uint64_t boxSize = be32(data + offset);
        std::size_t header = 8;
        // Size 1 means that the real size follows the type as a 64-bit number; size 0 means that
        // the box runs to the end of its parent.
        if (boxSize == 1) {
            if (offset + 16 > size) break;
            boxSize = std::uint64_t(be32(data + offset + 8)) << 32 | be32(data + offset + 12);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - offset;
        }
        // Comparing with what remains avoids an overflowing sum, and a size below the header could
        // leave the loop stuck at the same offset.
        if (boxSize < header || boxSize > size - offset) break;
        boxes.push_back({data + offset + 4, data + offset + header, std::size_t(boxSize) - header});
        offset += std::size_t(boxSize);
    }
    return boxes;
}

bool is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

}  // namespace

int heifPrimaryOrientation(const std::uint8_t* data, std::size_t size) {
    for (const Box& top : children(data, size)) {
        // The body of meta starts with four bytes of version and flags, before its child boxes.
        if (!is(top, "meta") || top.bodySize < 4) continue;
        std::uint32_t primary = 0;
        bool havePrimary = false;
        std::vector<Box> properties;
        const Box* ipma = nullptr;
        std::vector<Box> metaChildren = children(top.body + 4, top.bodySize - 4);
        std::vector<Box> iprpChildren;
        for (const Box& m : metaChildren) {
            if (is(m, "pitm") && m.bodySize >= 6) {
                // Version 0 stores a 16-bit item ID, later versions a 32-bit one.
                primary = m.body[0] == 0 ? be16(m.body + 4) : (m.bodySize >= 8 ? be32(m.body + 4) : 0);
                havePrimary = true;
            } else if (is(m, "iprp")) {
                iprpChildren = children(m.body, m.bodySize);
            }
        }
        for (const Box& p : iprpChildren) {
            // `ipma` points into iprpChildren, which must not change from here on. The order of
            // `properties` matters, as associations refer to it by position.
            if (is(p, "ipco")) properties = children(p.body, p.bodySize);
            else if (is(p, "ipma") && !ipma) ipma = &p;
        }
        if (!havePrimary || !ipma || ipma->bodySize < 8) return 0;

        const std::uint8_t version = ipma->body[0];
        // The lowest flag bit selects two-byte associations in place of one-byte ones.
        const bool wideIndex = ipma->body[3] & 1;
        const std::uint8_t* p = ipma->body + 8;
        const std::uint8_t* end = ipma->body + ipma->bodySize;
        const std::uint32_t entries = be32(ipma->body + 4);
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::size_t idSize = version < 1 ? 2 : 4;
            // Room for the item ID and the count byte that follows it.
            if (std::size_t(end - p) < idSize + 1) return 0;
            const std::uint32_t item = idSize == 2 ? be16(p) : be32(p);
            p += idSize;
            const int count = *p++;
            const std::size_t assocSize = wideIndex ? 2 : 1;
            if (std::size_t(end - p) < assocSize * count) return 0;
            if (item != primary) {
                // Entries vary in length, so another item's associations have to be stepped over
                // to reach the next entry.
                p += assocSize * count;
                continue;
            }
            int code = 1;
            bool any = false;
            for (int a = 0; a < count; ++a, p += assocSize) {
                // The top bit marks a property as essential and is not part of the index.
                const unsigned index = wideIndex ? (be16(p) & 0x7FFF) : (p[0] & 0x7F);
                // Indices start at 1; 0 stands for no property.
                if (index == 0 || index > properties.size()) continue;
                const Box& prop = properties[index - 1];
                if (is(prop, "irot") && prop.bodySize >= 1) {
                    // Anticlockwise quarter turns.
                    const int turnsCW = (4 - (prop.body[0] & 3)) % 4;
                    code = composeOrientations(code, platform::exifOrientation({false, turnsCW}));
                    any = true;
                } else if (is(prop, "imir") && prop.bodySize >= 1) {
                    // As libheif reads and writes it: axis 1 flips left-right, axis 0
                    // top-bottom.
                    code = composeOrientations(code, (prop.body[0] & 1) ? 2 : 4);
                    any = true;
                }
            }
            // `any` tells an item without irot or imir (0) from one whose properties combine to
            // code 1.
            return any ? code : 0;
        }
        return 0;
    }
    return 0;
}

}  // namespace vt::platform::detail
