// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Rating/XMPRatingService.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt::test {

// A rating service of its own over a temporary folder, with the process-wide sidecar state,
// the operations log and the undo hook reset around the test and a clock that stands still.
struct RatingServiceFixture : ::testing::Test {
    SidecarTestScope sidecars;
    OperationsLogScope log;
    UndoHookScope undo;
    ManualClockScope clock;
    TempDir dir;
    XMPRatingService service;
};

}  // namespace vt::test
