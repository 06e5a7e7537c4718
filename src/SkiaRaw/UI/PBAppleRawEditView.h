// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/UI/PBSkiaRawEditView.h"

namespace vt {

// The edit view of the editor on the platform's RAW engine: the same view, panel, tools,
// develop effect, rendering and saving as PBSkiaRawEditView, with its pixels from the
// platform (the file's own thumbnail, then the platform RAW engine at half and full size,
// then the image reader) and never from the RAW decode bridge. It has no preview source;
// the denoise switch turns on the platform engine's noise reduction.
class PBAppleRawEditView : public PBSkiaRawEditView {
    Q_OBJECT

public:
    static constexpr const char* kClassName = "PBAppleRawEditView";

    explicit PBAppleRawEditView(const std::filesystem::path& url, QWidget* parent = nullptr);
    // The same with the decoders the view decodes through (tests give their own).
    PBAppleRawEditView(const std::filesystem::path& url, std::shared_ptr<RawDecodeBackend> decoders,
                       QWidget* parent = nullptr);

    // Loads another image into the open view (never with a preview source).
    void loadURL(const std::filesystem::path& url) { PBSkiaRawEditView::loadURL(url); }
};

}  // namespace vt
