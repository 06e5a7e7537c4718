// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Registry/OpenWindowsByPath.h"
#include "Editor/UI/EditorWindowController.h"

#include <functional>
#include <memory>

namespace vt {

// The editor window of the platform RAW engine: the same window as the own engine's, with
// its own registry and sidecar queue, the title suffix " — LibRaw", and no opening on a cached
// preview (the engine reads the original file itself).
class AppleRawEditWindowController final : public EditorWindowController {
    Q_OBJECT

public:
    using EditViewFactory = std::function<std::unique_ptr<EditViewBinding>(const URL& url)>;

    static void open(const URL& url);
    static OpenWindowsByPath<AppleRawEditWindowController>& openWindowsByPath();

    // Makes the window's edit view in place of the platform engine's PBAppleRawEditView
    // (tests give their own).
    static void setEditViewFactory(EditViewFactory factory);

    explicit AppleRawEditWindowController(const URL& url);

protected:
    void unregister() override;
};

}  // namespace vt
