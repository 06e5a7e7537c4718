// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Workspace/DesktopApplication.h"

#include "Platform/Files/Paths.h"
#include "Platform/Workspace/Workspace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Finds an installed program by its desktop entry and turns the entry's Exec line into an argument
// list. find() searches these folders in order, the user's own first, and hands the first matching
// file to read(), which parses the main group and rejects entries that cannot be started.
// commandLine() then splits the stored Exec value into words and replaces the field codes with
// files, name, icon or entry path. It starts nothing itself.
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{Paths::applicationSupport() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset.
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    std::size_t start = 0;
    // With no colon left, `end` is the list's size and the next start lies past it, which ends the
    // loop. "/a:/b" gives the ranges 0 to 2 and 3 to 5, then start is 6.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        // XDG data folders must be absolute; relative entries are ignored.
        if (const std::string dir = list.substr(start, end - start); !dir.empty() && dir.front() == '/')
            folders.push_back(fs::path(dir) / "applications");
        start = end + 1;
    }
    return folders;
}

// The value escapes of the desktop entry format: \s \n \t \r \\.
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Unknown escapes keep their backslash, so "\$" reaches splitExec() intact.
            default: out += '\\'; out += next; break;
        }
    }
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Dropping a trailing carriage return lets files with CRLF line ends match the group header
    // and key values.
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool isExecutable(const fs::path& program) {
    // Directories can pass the X_OK test too, since there it means searchable.
    return ::access(program.c_str(), X_OK) == 0 && !fs::is_directory(program);
}

bool programExists(const std::string& program) {
    // A name with a slash is tested as a path and not looked up in PATH.
    if (program.find('/') != std::string::npos) return isExecutable(program);
    const char* path = std::getenv("PATH");
    const std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && isExecutable(fs::path(dir) / program)) return true;
        start = end + 1;
    }
    return false;
}

// Splits an Exec value into words: blanks separate words outside double quotes; inside them a
// backslash escapes '"', '`', '$' and '\'. Each word remembers whether it was quoted, since
// field codes count only outside quotes.
struct Word {
    std::string text;
    bool quoted = false;
};

// Quoted and plain parts that touch form one word: a"b c"d becomes "ab cd". An unclosed quote
// makes the whole value unusable and gives nullopt.
std::optional<std::vector<Word>> splitExec(std::string_view exec) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
        if (i == exec.size()) break;
        Word word;
        while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
            if (exec[i] != '"') {
                word.text += exec[i++];
                continue;
            }
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                const char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The backslash is dropped and the next character taken literally, so an escaped
                // quote does not end the quoted part.
                if (c == '\\' && i < exec.size()) word.text += exec[i++];
                else word.text += c;
            }
            if (!closed) return std::nullopt;
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

std::optional<DesktopApplication> DesktopApplication::find(std::string_view identifier) {
    // An identifier is a bare file name; one with a slash would lead out of the folder being
    // searched.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos) return std::nullopt;
    const std::string fileName = std::string(identifier) + ".desktop";
    for (const fs::path& folder : applicationFolders()) {
        const fs::path file = folder / fileName;
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        // The first entry of an id hides the later ones, also when it is hidden itself.
        return read(file, std::string(identifier));
    }
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplication::read(const fs::path& file, std::string identifier) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Keys of other groups, such as those for extra actions, are skipped until the main
            // group's header appears again.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        // Splitting at the first '=' leaves later ones in the value: "Exec=env A=1 app" gives "env
        // A=1 app".
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        // Localised variants ("Name[it]") are not needed to start a program.
        if (key.find('[') != std::string::npos || keys.count(key)) continue;
        keys[key] = unescapeValue(trimmed(std::string_view(text).substr(equals + 1)));
    }
    const auto value = [&](const char* key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    // Missing keys read as empty, so an entry without Type or Exec is rejected here too.
    if (value("Type") != "Application" || value("Hidden") == "true" || value("Exec").empty()) return std::nullopt;
    // TryExec names a program that must be present for the entry to count as installed.
    if (const std::string tryExec = value("TryExec"); !tryExec.empty() && !programExists(tryExec)) return std::nullopt;
    DesktopApplication application;
    application.id = std::move(identifier);
    application.file = file;
    application.name = value("Name");
    application.exec = value("Exec");
    application.icon = value("Icon");
    return application;
}

Result<std::vector<std::string>> DesktopApplication::commandLine(const std::vector<fs::path>& files) const {
    const auto words = splitExec(exec);
    if (!words || words->empty()) return Error{EINVAL, "Unusable Exec line in " + file.string()};
    std::vector<std::string> argv;
    for (const Word& word : *words) {
        // Quoted words are passed on as they are, so a "%f" in quotes stays literal text.
        if (word.quoted) {
            argv.push_back(word.text);
            continue;
        }
        // Codes that stand alone may expand to several arguments or to none.
        const std::string& text = word.text;
        if (text == "%F" || text == "%U") {
            // One argument per file: "app %F" with /a and /b gives app, /a, /b, and without files
            // just app.
            for (const auto& f : files) argv.push_back(text == "%F" ? f.string() : Workspace::fileURL(f));
            continue;
        }
        // Without files the word disappears, so the program does not receive an empty argument.
        if ((text == "%f" || text == "%u") && files.empty()) continue;
        if (text == "%i") {
            // Becomes two arguments, or none when the entry has no icon.
            if (!icon.empty()) argv.insert(argv.end(), {"--icon", icon});
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A '%' at the end of a word has no code after it and is copied.
            if (text[i] != '%' || i + 1 == text.size()) {
                expanded += text[i];
                continue;
            }
            switch (text[++i]) {
                case '%': expanded += '%'; break;
                // Single-file codes use the first file: "--open=%f" with /a and /b becomes
                // "--open=/a".
                case 'f': if (!files.empty()) expanded += files.front().string(); break;
                case 'u': if (!files.empty()) expanded += Workspace::fileURL(files.front()); break;
                case 'c': expanded += name; break;
                case 'k': expanded += file.string(); break;
                default: break;  // %F, %U inside a word, %i inside a word, deprecated codes
            }
        }
        // A word whose codes all expand to nothing adds no argument.
        if (!expanded.empty() || text.empty()) argv.push_back(std::move(expanded));
    }
    // An Exec line of just "%f" with no files gets this far with no program to run.
    if (argv.empty()) return Error{EINVAL, "Unusable Exec line in " + file.string()};
    return argv;
}

}  // namespace vt::platform
