// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Registry/OpenWindowsByPath.h"
#include "Editor/UI/EditorWindowController.h"

#include <functional>

namespace vt {

class PBSkiaRawEditView;

// The editor window of the program's own RAW engine (PBSkiaRawEditView).
class RawEditWindowController final : public EditorWindowController {
    Q_OBJECT

public:
    // Opens the image's own-engine editor window, or brings its open one forward, or tells
    // why it cannot (vector documents, a disconnected disk without cached preview).
    static void open(const URL& url);

    static OpenWindowsByPath<RawEditWindowController>& openWindowsByPath();
    // Shown before an image of a preview-only shared folder opens; unset: nothing.
    static std::function<void(const URL&)>& previewOnlyNotice();

    explicit RawEditWindowController(const URL& url);
    PBSkiaRawEditView* skiaEditView() const;

protected:
    void unregister() override;
};

}  // namespace vt
