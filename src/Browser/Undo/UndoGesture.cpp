// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/UndoGesture.h"

#include <utility>

namespace vt {

UndoGesture UndoGesture::inverted() const {
    // The copy shares its Trash slots through their pointers. A step from A to B (expected A,
    // target B) becomes expected B, target A; inverting twice gives the original back.
    UndoGesture inverse = *this;
    for (SidecarStep& step : inverse.steps) std::swap(step.target, step.expected);
    for (CreatedFile& file : inverse.created) file.shouldExist = !file.shouldExist;
    return inverse;
}

std::set<std::string> UndoGesture::blobs() const {
    std::set<std::string> digests;
    for (const SidecarStep& step : steps) {
        // A state without a blob adds nothing, and a repeated digest is kept once.
        if (step.target.blob) digests.insert(*step.target.blob);
        if (step.expected.blob) digests.insert(*step.expected.blob);
    }
    return digests;
}

}  // namespace vt
