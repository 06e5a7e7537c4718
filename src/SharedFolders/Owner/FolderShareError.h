// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Why an owner-side folder-share operation failed. Each case has its string-table key,
// English text and translator comment; errorDescription() is the text the sharing views show.
struct FolderShareError {
    enum class Case {
        notEnrolled,
        notOurs,
        insideExistingShare,
        containsExistingShare,
        migrationFailed,
        partlyMoved,
        repairFailed,
        syncUnavailable,
        alreadyShared,
        notShared,
        shareWithoutURL,
    };

    Case kind = Case::syncUnavailable;
    // The folder name, the shared ancestor's or subfolder's name, or the underlying error's
    // description, by case; empty for the cases without one.
    std::string payload;
    // notOurs: the folder lies in "From My Devices" (one of the user's other Macs).
    bool fromMyDevices = false;
    // partlyMoved: the names of the folders already recorded in the shared zone, and of
    // those still in the personal library (the shared folder itself first).
    std::vector<std::string> movedFolders{};
    std::vector<std::string> remainingFolders{};

    static FolderShareError notEnrolled(std::string folderName) { return {Case::notEnrolled, std::move(folderName)}; }
    static FolderShareError notOurs(std::string folderName, bool fromMyDevices) {
        return {Case::notOurs, std::move(folderName), fromMyDevices};
    }
    static FolderShareError insideExistingShare(std::string ancestorName) {
        return {Case::insideExistingShare, std::move(ancestorName)};
    }
    static FolderShareError containsExistingShare(std::string subfolderName) {
        return {Case::containsExistingShare, std::move(subfolderName)};
    }
    static FolderShareError migrationFailed(std::string description) {
        return {Case::migrationFailed, std::move(description)};
    }
    // The move stopped after some subfolders had moved: the description and the two lists.
    static FolderShareError partlyMoved(std::string description, std::vector<std::string> moved,
                                        std::vector<std::string> remaining) {
        return {Case::partlyMoved, std::move(description), false, std::move(moved), std::move(remaining)};
    }
    static FolderShareError repairFailed(std::string description) { return {Case::repairFailed, std::move(description)}; }
    static FolderShareError syncUnavailable() { return {Case::syncUnavailable, {}}; }
    static FolderShareError alreadyShared() { return {Case::alreadyShared, {}}; }
    static FolderShareError notShared() { return {Case::notShared, {}}; }
    static FolderShareError shareWithoutURL() { return {Case::shareWithoutURL, {}}; }

    std::string_view localizationKey() const;
    std::string_view englishDefault() const;
    std::string_view translatorComment() const;
    // The looked-up text, the payload in place of "%@" for the cases that carry one.
    std::string errorDescription() const;

    bool operator==(const FolderShareError&) const = default;
};

}  // namespace vt
