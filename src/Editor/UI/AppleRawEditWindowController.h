// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Registry/OpenWindowsByPath.h"
#include "Editor/UI/EditorWindowController.h"

#include <functional>
#include <memory>

namespace vt {

// The editor window of the platform RAW engine: the same window as the own engine's, with
// its own registry and sidecar queue, the title suffix " — Apple", and no opening on a cached
// preview (the engine reads the original file itself).
class AppleRawEditWindowController final : public EditorWindowController {
    Q_OBJECT

public:
    using EditViewFactory = std::function<std::unique_ptr<EditViewBinding>(const URL& url)>;

    static void open(const URL& url);
    static OpenWindowsByPath<AppleRawEditWindowController>& openWindowsByPath();

    // Makes the platform engine's edit view. Until one is installed the window hosts the own
    // engine's view on the original file.
    static void setEditViewFactory(EditViewFactory factory);

    explicit AppleRawEditWindowController(const URL& url);

protected:
    void unregister() override;
};

}  // namespace vt
