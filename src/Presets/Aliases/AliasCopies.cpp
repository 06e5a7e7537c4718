// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Aliases/AliasCopies.h"

#include "Presets/Aliases/FileClone.h"
#include "Utils/Logging/Log.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

namespace vt {
namespace fs = std::filesystem;

namespace {

// Names, creates, marks and re-points alias copies, with all state kept in the file system.
// createAliasCopy takes a free name from aliasCopyURL, tries a marked link there and turns to
// cloneFile when the link or its mark does not hold. setAliasOrigin reports no failure, so the
// mark is proved by reading it back with aliasOrigin, which uses this UTF-8 check to reject
// malformed bytes. relinkAliasSymlink later follows a rename of the origin.
bool isWellFormedUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop below, so a sequence cut off at the end of the text is never
        // read past.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, this refuses code points written longer than needed: C0 AF
        // decodes to 0x2F, below the 0x80 a two-byte form must reach. Surrogates and values above
        // 0x10FFFF are refused too.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A candidate is taken by a file (links followed) or, failing that, by any entry at all.
bool isTaken(const fs::path& candidate) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return true;
    // This sees a dangling link, which exists() reports as absent. An entry whose status cannot be
    // read counts as free, so the search in aliasCopyURL still ends in a folder that cannot be
    // examined.
    return fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec;
}

bool existsFollowingLinks(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

fs::path aliasCopyURL(const fs::path& origin) {
    const fs::path folder = origin.parent_path();
    const std::string stem = origin.stem().string();
    const std::string extension = origin.extension().string();  // with its point, or empty
    for (std::size_t count = 1;; ++count) {
        // "photo.jpg" gives "photo copy.jpg", then "photo copy 2.jpg"; the number 1 is never
        // written.
        const std::string suffix = count == 1 ? " copy" : " copy " + std::to_string(count);
        const fs::path candidate = folder / (stem + suffix + extension);
        if (!isTaken(candidate)) return candidate;
    }
}

Result<AliasCopy> createAliasCopy(const fs::path& origin) {
    const fs::path folder = origin.parent_path();
    const std::string originName = origin.filename().string();
    const fs::path alias = aliasCopyURL(origin);

    std::optional<Error> linkError;
    std::error_code ec;
    fs::create_symlink(folder / originName, alias, ec);
    if (!ec) {
        setAliasOrigin(alias, originName);
        // The link is kept only if its target resolves and the mark reads back unchanged.
        if (existsFollowingLinks(alias) && aliasOrigin(alias) == originName) return AliasCopy{alias, false};
        std::error_code ignored;
        // The name must be free again, because cloneFile refuses an existing destination.
        // linkError stays empty on this path, so a failing copy reports its own error.
        fs::remove(alias, ignored);
    } else {
        linkError = Error{ec.value(), "Could not create the link " + alias.filename().string() + ": " + ec.message()};
    }

    if (Status copied = cloneFile(origin, alias); !copied) return linkError ? *linkError : copied.error();
    setAliasOrigin(alias, originName);
    VT_BLOG("🔗 alias: link refused for " + originName + ", a real copy made");
    return AliasCopy{alias, true};
}

std::optional<std::string> aliasOrigin(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    // The attribute calls need a null-terminated name, which a string_view does not promise.
    const std::string name(aliasOriginAttribute);
    const ssize_t size = ::lgetxattr(path->c_str(), name.c_str(), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The first call only asked for the size. If the value has changed length since then, the
    // result differs and the mark counts as absent.
    if (::lgetxattr(path->c_str(), name.c_str(), bytes.data(), bytes.size()) != size) return std::nullopt;
    if (!isWellFormedUTF8(bytes)) return std::nullopt;
    return bytes;
}

void setAliasOrigin(const std::optional<fs::path>& path, std::string_view bytes) {
    if (!path) return;
    const std::string name(aliasOriginAttribute);
    (void)::lsetxattr(path->c_str(), name.c_str(), bytes.data(), bytes.size(), 0);
}

bool relinkAliasSymlink(const fs::path& alias, const std::string& newName) {
    std::error_code ec;
    const fs::path oldTarget = fs::read_symlink(alias, ec);
    // A real copy is no link, so reading its target fails and only its attribute is rewritten.
    if (!ec) {
        // The new link is made under a free name first and then renamed over the old one, so
        // the alias is never missing, not even when the new link cannot be made.
        const fs::path newTarget = oldTarget.is_absolute() ? alias.parent_path() / newName : fs::path(newName);
        // Staying in the alias's folder keeps the rename within one directory.
        const fs::path staging = alias.parent_path() / (".__relink__" + alias.filename().string());
        // A leftover staging entry would make create_symlink fail. The error code from this
        // removal is overwritten by the next call.
        fs::remove(staging, ec);
        fs::create_symlink(newTarget, staging, ec);
        if (ec) return false;
        fs::rename(staging, alias, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(staging, ignored);
            return false;
        }
    }
    // The mark belongs to the entry itself, so the newly made link does not inherit the old one's.
    setAliasOrigin(alias, newName);
    return true;
}

}  // namespace vt
