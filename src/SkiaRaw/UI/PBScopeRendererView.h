// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Scope/PBScopeBackend.h"

#include <QRect>

#include <cstdint>
#include <string>

class QWidget;

namespace vt {

// A view that shows the vectorscope density image. The editor window owns it, places it
// over the edit view's scope frame and passes each density image on to it.
class PBScopeRendererView {
public:
    virtual ~PBScopeRendererView() = default;
    // Installs a density image of width × height RGBA bytes (copied) and redraws; no bytes or
    // a non-positive size clears it.
    virtual void updateHistogram(const std::uint8_t* bytes, int width, int height) = 0;
    // Short name of the renderer.
    virtual std::string backendName() const = 0;
    // Places (valid) or hides the camera white-balance marker at chroma point (u, v).
    virtual void setWBMarker(float /*u*/, float /*v*/, bool /*valid*/) {}
    // The widget itself, to place and show.
    virtual QWidget* widget() = 0;
};

// A new scope view with that frame for the vector backend, owned by `parent` when one is
// given (else by the caller); null for any other backend.
PBScopeRendererView* PBMakeScopeRendererView(PBScopeBackend backend, const QRect& frame, QWidget* parent = nullptr);

}  // namespace vt
