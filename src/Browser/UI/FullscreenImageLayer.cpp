// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FullscreenImageLayer.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sort/GridSort.h"
#include "Browser/UI/FullscreenImageView.h"
#include "Browser/UI/NewContentView.h"

namespace vt {

void installFullscreenImageLayer() {
    NewContentView::setFullscreenLayerFactory([](NewContentModel& model, QWidget* parent) -> QWidget* {
        ViewerBinding<bool> isPresented{[&model] { return model.showFullscreen().get(); },
                                        [&model](bool shown) { model.showFullscreen().set(shown); }};
        FullscreenImageView::Options options;
        if (auto* window = qobject_cast<NewContentView*>(parent)) {
            // The window's "Edit Image..." receiver: the editor where one is built, else a beep.
            options.services.openEditor = [window](const std::filesystem::path& url) {
                MainWindowCommandServices& services = window->commands().services();
                if (services.openEditWindow) {
                    services.openEditWindow(url);
                } else if (services.beep) {
                    services.beep();
                }
            };
        }
        return new FullscreenImageView(fullscreenWalkOrder(model.folderManager()), std::move(isPresented),
                                       model.selectionManager(), std::move(options), parent);
    });
}

std::vector<ImageFile> fullscreenWalkOrder(FolderManager& folderManager) {
    // The folder's image list keeps the order of its listing; the grid may have been sorted
    // by another key since. Its facts are at hand by now: the grid was sorted with them.
    return sortImageFiles(folderManager.allImages().get(), folderManager.sortOrderSnapshot());
}

}  // namespace vt
