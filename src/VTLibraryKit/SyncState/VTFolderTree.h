// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one meaning of a folder lying below another, by the components of "/"-separated
// display paths (whole, case-sensitive components), and the parents-first order of rows.
namespace vt::VTFolderTree {

using Components = std::vector<std::string>;

// Split at every "/", empty pieces dropped.
Components pathComponents(std::string_view displayPath);
// An empty ancestor has no descendants.
bool isStrictDescendant(const Components& child, const Components& ancestor);
bool isSameOrDescendant(const Components& child, const Components& ancestor);
// The child's components below the ancestor; empty for equal lists, nothing when not below.
std::optional<Components> relativeComponents(const Components& child, const Components& ancestor);
// Never across roots.
bool isWithin(const VTSyncStoreLite::FolderRow& row, const VTSyncStoreLite::FolderRow& folder, bool includingItself);
// Fewer components first, then display path in byte order; stable.
std::vector<VTSyncStoreLite::FolderRow> sortedRows(std::vector<VTSyncStoreLite::FolderRow> rows);

}  // namespace vt::VTFolderTree
