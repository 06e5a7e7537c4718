// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/ActionTargets.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/GridSelectionProviding.h"
#include "Browser/Selection/SelectionManager.h"

#include <algorithm>
#include <set>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Chooses the images a command acts on by trying the grid selection, the multi-selection and the
// single selection in turn. The inputs are first copied out of the models into a plain struct, so
// the choice itself depends on nothing but its argument. This helper limits a selection to the
// listed images and keeps its order.
std::vector<fs::path> keepListed(const std::vector<fs::path>& urls, const std::set<fs::path>& listed) {
    std::vector<fs::path> kept;
    for (const fs::path& url : urls)
        if (listed.count(url)) kept.push_back(url);
    return kept;
}

}  // namespace

std::vector<fs::path> actionTargetURLs(const ActionTargetInputs& inputs) {
    const std::set<fs::path> listed(inputs.listedImages.begin(), inputs.listedImages.end());
    if (listed.empty()) {
        if (inputs.selectedImage) return {*inputs.selectedImage};
        return {};
    }
    if (inputs.gridSelection) {
        std::vector<fs::path> fromGrid = keepListed(*inputs.gridSelection, listed);
        // A grid selection with no listed image left does not end the search; the other selections
        // are tried next.
        if (!fromGrid.empty()) return fromGrid;
    }
    std::vector<fs::path> multi = keepListed(inputs.multiSelection, listed);
    // Counted after filtering: with two images selected and one of them unlisted, one remains and
    // the single selection decides.
    if (multi.size() >= 2 && inputs.selectedImage &&
        std::find(multi.begin(), multi.end(), *inputs.selectedImage) != multi.end())
        return multi;
    if (inputs.selectedImage && listed.count(*inputs.selectedImage)) return {*inputs.selectedImage};
    return {};
}

ActionTargetInputs currentActionTargetInputs(FolderManager& folders, SelectionManager& selection) {
    ActionTargetInputs inputs;
    if (const std::optional<ImageFile> selected = selection.selectedImageFile())
        inputs.selectedImage = selected->url();
    else
        inputs.selectedImage = selection.selectedImageURL().get();
    for (const ImageFile& image : folders.allImages().get()) inputs.listedImages.push_back(image.url());
    if (const auto grid = activeGridSelectionProvider().lock()) inputs.gridSelection = grid->selectedImageURLs();
    inputs.multiSelection = selection.multiSelectedImageURLs().get();
    return inputs;
}

std::vector<fs::path> actionTargetURLs() {
    return actionTargetURLs(currentActionTargetInputs(FolderManager::shared(), SelectionManager::shared()));
}

}  // namespace vt
