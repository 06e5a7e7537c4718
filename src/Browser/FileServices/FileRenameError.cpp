// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FileServices/FileRenameError.h"

namespace vt {

// Turns the kind of a rename failure into a localization key, a note for translators and an
// English sentence, with one switch for each over the same seven kinds. A new kind therefore needs
// a case in all three. The first two depend on the kind alone, while description() also draws on
// the text, the reason and the files left under new names.
std::string_view FileRenameError::localizationKey() const {
    switch (kind) {
    case Case::invalidName: return "rename.error.invalidCharacters";
    case Case::destinationExists: return "rename.error.exists";
    case Case::sourceMissing: return "rename.error.missing";
    case Case::moveFailed: return "rename.error.failed";
    case Case::emptyName: return "rename.error.empty";
    case Case::tooLong: return "rename.error.tooLong";
    case Case::unchanged: return "rename.error.unchanged";
    }
    // An empty view is the answer for a value outside the enumerators.
    return {};
}

std::string_view FileRenameError::translatorComment() const {
    switch (kind) {
    case Case::invalidName: return "Rename failed: illegal characters, placeholder is the character list";
    case Case::destinationExists: return "Rename failed: name collision, placeholder is the file name";
    case Case::sourceMissing: return "Rename failed: the original file disappeared";
    case Case::moveFailed: return "Rename failed: filesystem refused, placeholders are file name and reason";
    case Case::emptyName: return "Rename failed: the user cleared the name field";
    case Case::tooLong: return "Rename failed: file name over the filesystem limit";
    case Case::unchanged: return "Rename failed: new name equals the old one";
    }
    return {};
}

std::string FileRenameError::description() const {
    // This local hides the member of the same name, which is why the cases write this->text; a
    // plain `text` there would insert the still empty sentence into itself.
    std::string text;
    switch (kind) {
    case Case::invalidName: text = "A file name cannot contain " + this->text + "."; break;
    case Case::destinationExists: text = "\u201c" + this->text + "\u201d already exists in this folder."; break;
    case Case::sourceMissing: text = "\u201c" + this->text + "\u201d is no longer there."; break;
    case Case::moveFailed: text = "\u201c" + this->text + "\u201d could not be renamed: " + reason; break;
    case Case::emptyName: text = "The name cannot be empty."; break;
    case Case::tooLong: text = "The name is too long."; break;
    case Case::unchanged: text = "The name has not changed."; break;
    }
    // The user must learn that the folder is left half renamed.
    if (!notRestored.empty()) {
        text += " These files could not be given back their old names:";
        // The separator carries the opening quote, so only later names get a comma: “a.jpg”,
        // “b.jpg”.
        for (std::size_t i = 0; i < notRestored.size(); ++i) text += (i ? ", \u201c" : " \u201c") + notRestored[i] + "\u201d";
        text += ".";
    }
    return text;
}

}  // namespace vt
