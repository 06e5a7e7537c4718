// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoritePreviewFileName.h"

namespace vt {

// Turns a folder's path into a fixed-length file name by hashing its bytes unnormalised, so two
// spellings of one folder can get different names.
std::uint64_t favoritePreviewPathHash(std::string_view path) {
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    for (const char c : path) {
        // Where char is signed, a byte above 0x7F would otherwise be sign-extended and flip the
        // upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;  // wraps modulo 2^64
    }
    return hash;
}

std::string favoritePreviewBaseName(std::string_view path) {
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t hash = favoritePreviewPathHash(path);
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i) {
        name[static_cast<std::size_t>(i)] = digits[hash & 0xF];
        hash >>= 4;
    }
    return name;
}

std::string favoritePreviewPathText(const std::filesystem::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace vt
