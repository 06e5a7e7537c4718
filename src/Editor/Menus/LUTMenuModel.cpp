// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/LUTMenuModel.h"

#include "Develop/LUTLibrary/LUTLibrary.h"

namespace vt {

// Builds the LUT menu as plain rows around the library's files. Rows that set a LUT share one
// action and differ in the path they carry: a file row holds its path, while "None" and "Remove
// LUT" hold nothing, which MenuHoverPreview shows as no LUT.
std::vector<EditorMenuItem> buildLUTMenu(const std::vector<std::filesystem::path>& library,
                                         const std::optional<std::string>& lutPath,
                                         const std::optional<std::string>& lutName) {
    using Action = EditorMenuItem::Action;
    std::vector<EditorMenuItem> items;
    EditorMenuItem none = EditorMenuItem::make("None", Action::lutPicked);
    // "None" looks at the stored path only: a LUT known by name alone still shows it marked.
    none.checked = !lutPath;
    items.push_back(std::move(none));
    items.push_back(EditorMenuItem::makeSeparator());
    for (const std::filesystem::path& file : library) {
        // The title is the file name without its last extension: "/luts/Warm.cube" is listed as
        // "Warm" but carries the full path.
        EditorMenuItem item = EditorMenuItem::make(file.stem().string(), Action::lutPicked, file.string());
        item.checked = LUTLibrary::lutURLMatches(file, lutName, lutPath);
        items.push_back(std::move(item));
    }
    if (library.empty()) items.push_back(EditorMenuItem::make("No base LUTs installed", Action::none));
    items.push_back(EditorMenuItem::makeSeparator());
    items.push_back(EditorMenuItem::make("Choose file…", Action::lutChooseFile));
    // Either a path or a name counts as a set LUT, so this row can appear while "None" is marked.
    if (lutPath || lutName) items.push_back(EditorMenuItem::make("Remove LUT", Action::lutPicked));
    return items;
}

}  // namespace vt
