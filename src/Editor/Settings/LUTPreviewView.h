// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// All that a hover over the LUT menu may do to the edit view: show a LUT and put back what
// the view had. Nothing here is an edit: a LUT shown this way never reaches the window as a
// change (not even the domain its header declares), so it is never written anywhere. Choosing
// a LUT goes through RawEditSettingsView::setLUTPath instead. Main thread only.
class LUTPreviewView {
public:
    // The LUT row as a whole.
    struct ShownLUT {
        std::optional<std::string> path, name, resolvedPath;
        std::int32_t domain = 0;
        bool enabled = true;
    };

    virtual ~LUTPreviewView() = default;
    virtual ShownLUT shownLUT() const = 0;
    virtual void previewLUT(const std::optional<std::string>& path, const std::optional<std::string>& name,
                            const std::optional<std::string>& resolvedPath) = 0;
    // Puts `shown` back exactly (its domain and toggle too).
    virtual void restoreLUT(const ShownLUT& shown) = 0;
};

}  // namespace vt
