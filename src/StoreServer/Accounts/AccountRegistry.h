// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::storeserver {

// A user the administrator added. What he gave is verified: the store's directory finds the
// user by exactly these.
struct UserAccount {
    std::string name;  // the user name the storage knows him by
    std::string emailAddress;
    std::string phoneNumber;  // may be empty
    std::string displayName;  // "Given Family"; the name when empty
};

// A signed-in device of a user. Its token is kept only as a hash.
struct Device {
    std::string id;  // random, printed by `device list`, named by `device revoke`
    std::string userName;
    std::string name;  // what the device called itself when it enrolled
    Date created;
    std::optional<Date> lastSeen;
    bool revoked = false;
};

enum class RegistryFailure {
    unknownUser,
    userExists,
    unknownDevice,
    codeUnknown,
    codeUsed,
    codeExpired,
    storage,  // the registry's own store failed
};

struct RegistryError {
    RegistryFailure failure = RegistryFailure::storage;
    std::string message;
};

template <class T>
using RegistryResult = Result<T, RegistryError>;

// Users, their devices and enrolment codes, and the server's secret: what the store server keeps
// beside the storage. Secrets arrive already hashed (SHA-256, lowercase hex), so no
// implementation ever holds a token or code in the clear. Every method is one transaction;
// several servers may share one registry. Calls may come from any thread.
class AccountRegistry {
public:
    virtual ~AccountRegistry() = default;

    // userExists when the name is taken.
    virtual RegistryResult<void> addUser(const UserAccount& user) = 0;
    virtual RegistryResult<std::vector<UserAccount>> users() = 0;
    // unknownUser when nobody has the name.
    virtual RegistryResult<UserAccount> user(const std::string& name) = 0;
    // Revokes his devices and drops his codes in the same transaction, so none of them signs in
    // again; the storage keeps his data. unknownUser when nobody has the name.
    virtual RegistryResult<void> removeUser(const std::string& name) = 0;

    // A one-time code for the user, usable until `expires`. unknownUser when nobody has the name.
    virtual RegistryResult<void> addEnrolmentCode(const std::string& userName, const std::string& codeHash, Date expires) = 0;
    // Takes the code and adds the device (its user set from the code) with the token's hash, in
    // one transaction: a code enrols one device at most. codeUnknown, codeUsed or codeExpired
    // (at `now`) otherwise, and nothing changes.
    virtual RegistryResult<Device> enrol(const std::string& codeHash, Date now, Device device, const std::string& tokenHash) = 0;

    // The device the token hash belongs to, revoked or not; unknownDevice when none.
    virtual RegistryResult<Device> deviceByTokenHash(const std::string& tokenHash) = 0;
    // unknownUser when nobody has the name.
    virtual RegistryResult<std::vector<Device>> devices(const std::string& userName) = 0;
    // unknownDevice when the user has no such device.
    virtual RegistryResult<void> revokeDevice(const std::string& userName, const std::string& deviceID) = 0;
    // Best effort: when the device last made a call.
    virtual void noteSeen(const std::string& deviceID, Date when) = 0;

    // The key download tickets are signed with: made (32 random bytes) by the first server that
    // asks, the same for every server of this registry afterwards.
    virtual RegistryResult<std::string> serverSecret() = 0;
};

}  // namespace vt::storeserver
