// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt::cloud::postgres {

// The store's schema and upgrade scripts as resources/cloud holds them, built into the program:
// the text of one by its file name ("postgresql-upgrade-11.sql"), empty for an unknown name.
std::string_view postgresScript(std::string_view fileName);

}  // namespace vt::cloud::postgres
