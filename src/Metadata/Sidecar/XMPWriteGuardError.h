// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// A write refused because the photo lies in a folder shared with the user as read-only.
struct XMPWriteGuardError {
    enum class Case { readOnlyShare };

    Case kind = Case::readOnlyShare;
    std::string fileName;  // the image's last path component

    static constexpr std::string_view localizationKey = "share.readOnly.cannotEdit";
    static constexpr std::string_view englishFormat =
        "\u201c%@\u201d is in a folder shared with you as read-only. Ask the owner for editing access.";
    static constexpr std::string_view translatorComment =
        "Error when the user tries to edit a photo in a read-only shared folder";

    static XMPWriteGuardError readOnlyShare(std::string fileName) { return {Case::readOnlyShare, std::move(fileName)}; }

    // The English text with the file name in place of "%@".
    std::string description() const;

    bool operator==(const XMPWriteGuardError&) const = default;
};

}  // namespace vt
