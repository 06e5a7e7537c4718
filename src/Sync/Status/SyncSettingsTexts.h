// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The composed texts of the iCloud settings pane and of the turn-on sheet, kept apart from
// the widgets so that their wording can be checked without a screen.
namespace sync_texts {

// The caption under the "Sync library with iCloud" switch.
std::string paneCaption(bool syncEnabled);
// The usage line while nothing but metadata records has gone up.
std::string metadataOnlyUsageLine();
// "2 folders, 1 photo enrolled".
std::string enrolledLine(std::int64_t folders, std::int64_t assets);

// The folder open in the browser, as the sheet's first row describes it.
struct OpenFolderScope {
    std::string name;  // last path component
    bool excluded = false;
    std::int64_t photos = 0;
    std::int64_t photosWithSidecar = 0;
    // Bytes of ".xmp" sidecar text, absent while still being measured.
    std::optional<std::int64_t> sidecarBytes;
};
// The sheet's first row; no folder open without a scope.
std::string scopeSentence(const std::optional<OpenFolderScope>& scope);
std::string whatGoesUpRow();
std::string largeSidecarRow();
// `accountText` is the account row's text; its first letter is lower-cased here (the rest may
// be a path).
std::string accountStorageRow(const std::string& accountText);
// The row about a database left by an earlier session; absent when it holds nothing.
std::optional<std::string> earlierDatabaseRow(std::int64_t folders, std::int64_t assets);
std::string pauseRow();
std::string accountWarning();

}  // namespace sync_texts
}  // namespace vt
