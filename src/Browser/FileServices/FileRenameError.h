// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Why a rename was refused. Each case has its string-table key, English text and translator
// comment; `description()` gives the English text.
struct FileRenameError {
    enum class Case { invalidName, destinationExists, sourceMissing, moveFailed, emptyName, tooLong, unchanged };

    Case kind = Case::emptyName;
    // invalidName: the refused characters; destinationExists, sourceMissing, moveFailed: the
    // file name.
    std::string text;
    // moveFailed: the system's description.
    std::string reason;
    // Files that a failed rename could not give back their old names (normally none).
    std::vector<std::string> notRestored;

    static FileRenameError make(Case kind, std::string text = {}, std::string reason = {}) {
        FileRenameError error;
        error.kind = kind;
        error.text = std::move(text);
        error.reason = std::move(reason);
        return error;
    }
    static FileRenameError invalidName(std::string characters) { return make(Case::invalidName, std::move(characters)); }
    static FileRenameError destinationExists(std::string name) { return make(Case::destinationExists, std::move(name)); }
    static FileRenameError sourceMissing(std::string name) { return make(Case::sourceMissing, std::move(name)); }
    static FileRenameError moveFailed(std::string name, std::string reason) {
        return make(Case::moveFailed, std::move(name), std::move(reason));
    }
    static FileRenameError emptyName() { return make(Case::emptyName); }
    static FileRenameError tooLong() { return make(Case::tooLong); }
    static FileRenameError unchanged() { return make(Case::unchanged); }

    std::string_view localizationKey() const;
    std::string_view translatorComment() const;
    std::string description() const;

    bool operator==(const FileRenameError&) const = default;
};

}  // namespace vt
