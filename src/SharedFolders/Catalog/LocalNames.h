// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Names of local copies made from names that other people and devices chose.
struct LocalNames {
    static constexpr const char* fallbackName = "Condivisa";
    // One path component never holds more bytes than this (NAME_MAX).
    static constexpr std::size_t maxComponentBytes = 255;

    // A name safe as one component: the ten characters / : \ ? % * | " < > become "-",
    // white space is trimmed, the result is cut to NAME_MAX bytes on a character boundary.
    // An empty result, one made only of dots, or a name the "Shared" root keeps for itself
    // ("index.json", "index.json.bad", ".incoming") becomes "Condivisa", so no peer's name leaves its root.
    static std::string sanitizedLocalName(std::string_view name);
    // The name with the suffix after its last "/"-separated component, that component cut on a
    // character boundary first so it stays within maxComponentBytes.
    static std::string withSuffix(std::string_view name, std::string_view suffix);

    // The directoryName of a subfolder below its tree's root entry: the root's directoryName
    // and the sanitised components below the root's display path; none when the folder is
    // the root itself or lies outside it.
    static std::optional<std::string> nestedDirectoryName(std::string_view displayPath, const SharedFolderEntry& root);
};

}  // namespace vt
