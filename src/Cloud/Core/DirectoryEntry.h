// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

namespace vt::cloud {

// How the user directory knows the signed-in user ("email", "name" and "phone" of cloud.json);
// an empty entry keeps what the directory knows.
struct DirectoryEntry {
    std::string emailAddress;
    std::string displayName;
    std::string phoneNumber;

    DirectoryEntry() {}
    DirectoryEntry(std::string email, std::string name, std::string phone = {})
        : emailAddress(std::move(email)), displayName(std::move(name)), phoneNumber(std::move(phone)) {}

    bool empty() const { return emailAddress.empty() && displayName.empty() && phoneNumber.empty(); }
    // The directory keeps a given and a family name: the last word of the display name is the
    // family name, and a single word is a given name alone.
    std::string givenName() const {
        auto space = displayName.rfind(' ');
        return space == std::string::npos ? displayName : displayName.substr(0, space);
    }
    std::string familyName() const {
        auto space = displayName.rfind(' ');
        return space == std::string::npos ? std::string() : displayName.substr(space + 1);
    }
};

}  // namespace vt::cloud
