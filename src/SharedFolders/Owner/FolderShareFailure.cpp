// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Owner/FolderShareFailure.h"

namespace vt {

// Widens a share-core failure into the owner side's failure type, keeping the error it holds, and
// turns either kind into text through one shared describe.
FolderShareFailure toFolderShareFailure(const VTFolderShareFailure& failure) {
    return std::visit([](const auto& e) -> FolderShareFailure { return e; }, failure);
}

std::string describe(VTFolderShareCoreError error) {
    switch (error) {
    case VTFolderShareCoreError::shareWithoutURL: return "the share was saved without a link";
    case VTFolderShareCoreError::shareMissing: return "the share record is missing";
    case VTFolderShareCoreError::recordsLeftBehind: return "some records could not be moved yet; trying again finishes the move";
    }
    return "share error";
}

std::string describe(const VTFolderShareFailure& failure) {
    return describe(toFolderShareFailure(failure));
}

std::string describe(const FolderShareFailure& failure) {
    if (const auto* e = std::get_if<FolderShareError>(&failure)) return e->errorDescription();
    if (const auto* e = std::get_if<cloud::CloudError>(&failure)) return e->text();
    if (const auto* e = std::get_if<VTFolderShareCoreError>(&failure)) return describe(*e);
    // Error is the one alternative left after the checks above. Another type added to the variant
    // needs its own check before this line, or std::get throws std::bad_variant_access.
    return std::get<Error>(failure).message;
}

const FolderShareError* asFolderShareError(const FolderShareFailure& failure) {
    return std::get_if<FolderShareError>(&failure);
}

}  // namespace vt
