// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vt::platform {

// The program's one lookup of user-visible texts: a dotted key, the English default and a
// comment for translators. Without a translation installed for the key the English default
// is the answer, so every text reads correctly before any table exists.
class LocalizedString {
public:
    // The text for the key: the installed translation, else the English default. Any thread.
    static std::string lookup(std::string_view key, std::string_view englishDefault, std::string_view comment);
    // The looked-up text with `argument` in place of its single "%@".
    static std::string format(std::string_view key, std::string_view englishDefault, std::string_view comment,
                              std::string_view argument);
    // Replaces the first "%@" of a looked-up format with the argument.
    static std::string substitute(std::string_view format, std::string_view argument);

    // Installs the table of translations (key → text), replacing the previous one; an empty
    // map removes it. Any thread.
    static void installTable(std::map<std::string, std::string> table);
};

}  // namespace vt::platform
