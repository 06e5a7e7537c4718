// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/EditorPreferences.h"

#include <QComboBox>

#include <functional>
#include <span>
#include <string>

namespace vt::settings {

// A picker over fixed choices showing the stored value; a stored value outside the choices
// leaves it without a selection. `store` is called with the value of each choice the user
// picks.
QComboBox* makePicker(std::span<const PreferenceChoice> choices, const std::string& current,
                      std::function<void(const std::string&)> store, QWidget* parent = nullptr);

}  // namespace vt::settings
