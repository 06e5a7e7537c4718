// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/DeviceTokenFile.h"

#include "Platform/Files/AtomicWriteWithMode.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/PrivateFiles.h"

namespace vt::cloud::DeviceTokenFile {

// Keeps the device token as the whole content of one file in the configuration folder; reading
// trims spaces and line ends from its tail only.
std::filesystem::path file() { return platform::Paths::configFolder() / fileName; }

std::optional<std::string> read() {
    auto text = platform::readFile(file());
    if (!text) return std::nullopt;
    std::string token = *text;
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
    // "abc\r\n" gives "abc", while a file of blanks alone counts as no token.
    if (token.empty()) return std::nullopt;
    return token;
}

Status write(const std::string& token) {
    // The folder must exist before the write; if making it fails, no file is written.
    if (Status made = platform::PrivateFiles::makeFolder(file().parent_path()); !made) return made;
    return platform::atomicWriteWithMode(file(), token, 0600);
}

}  // namespace vt::cloud::DeviceTokenFile
