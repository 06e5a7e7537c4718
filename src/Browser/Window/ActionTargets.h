// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

// What the choice of a browser command's images reads, at the moment of the call.
struct ActionTargetInputs {
    // The selected image as the folder lists it, else the remembered selected URL.
    std::optional<std::filesystem::path> selectedImage;
    // The open folder's images.
    std::vector<std::filesystem::path> listedImages;
    // The live grid's selected images in grid order; none when no grid is shown.
    std::optional<std::vector<std::filesystem::path>> gridSelection;
    std::vector<std::filesystem::path> multiSelection;
};

// The images a browser command acts on: the grid's own selection, else the selection
// model's multi-selection of at least two that holds the selected image, else the selected
// image, each limited to the open folder's images. With no image listed, the selected image
// alone (unchecked) or nothing.
std::vector<std::filesystem::path> actionTargetURLs(const ActionTargetInputs& inputs);

class FolderManager;
class SelectionManager;

// The same, read from the folder and selection models (the shared ones when not given) and
// the live grid. Main thread.
std::vector<std::filesystem::path> actionTargetURLs();
ActionTargetInputs currentActionTargetInputs(FolderManager& folders, SelectionManager& selection);

}  // namespace vt
