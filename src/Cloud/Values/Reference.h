// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"

namespace vt::cloud {

// Points at a record by ID with an action that defaults to none; equality compares both.
struct Reference {
    enum class Action { none = 0, deleteSelf = 1 };
    RecordID recordID;
    Action action = Action::none;

    bool operator==(const Reference&) const = default;
};

}  // namespace vt::cloud
