// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Platform/Foundation/Result.h"
#include "SharedFolders/Owner/FolderShareError.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"

#include <string>
#include <variant>

namespace vt {

// What an owner-side operation reports: one of our own errors, or an error of the cloud or
// the share core passed on unchanged (a share fetch or a share save that failed).
using FolderShareFailure = std::variant<FolderShareError, cloud::CloudError, VTFolderShareCoreError, Error>;
template <class T>
using FolderShareResult = Result<T, FolderShareFailure>;

FolderShareFailure toFolderShareFailure(const VTFolderShareFailure& failure);
// The text of a failure: FolderShareError's localized text, else the error's own description.
std::string describe(const FolderShareFailure& failure);
// The description of a share-core failure, as written in log lines and error payloads.
std::string describe(const VTFolderShareFailure& failure);
std::string describe(VTFolderShareCoreError error);
// The failure when it is one of our own errors.
const FolderShareError* asFolderShareError(const FolderShareFailure& failure);

}  // namespace vt
