// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt::platform {

// Whether a directory with this name is a package: a folder that another program keeps as
// one document or bundle (an application, a photo library, a catalogue's previews), which
// listings never enter. Told by the name's extension, letter case ignored, since Linux file
// systems carry no package flag.
bool isPackageDirectoryName(std::string_view name);

}  // namespace vt::platform
