// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Storage/PostgresStorageProvider.h"

#include "Cloud/Postgres/PostgresBackend.h"
#include "Cloud/Postgres/PostgresStore.h"

namespace vt::storeserver {

using namespace cloud;
using postgres::PostgresStore;

// Opens two stores over one connection string, development and production, and then passes calls
// to the one for the environment asked. Both must open before a provider exists, so store() can
// hand out either without a null check. Uploaded files are not adopted here: the base class's
// empty adoptCheckedFiles() applies, and a save copies them.
CloudResult<std::shared_ptr<PostgresStorageProvider>> PostgresStorageProvider::open(const std::string& connection,
                                                                                   const ServerLimits& limits) {
    auto optionsFor = [&](Environment environment) {
        PostgresStore::Options options{connection, {}, environment};
        // The limits are in seconds with fractions, the store's timeouts in whole milliseconds:
        // 2.5 becomes 2500, and what is below a millisecond is cut off.
        auto milliseconds = [](double seconds) { return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)); };
        options.lockTimeout = milliseconds(limits.lock_hold_seconds);
        options.idleInTransactionTimeout = milliseconds(limits.idle_transaction_seconds);
        options.limits = limits.storeBounds();
        return options;
    };
    auto development = PostgresStore::open(optionsFor(Environment::development));
    if (!development) return development.error();
    auto production = PostgresStore::open(optionsFor(Environment::production));
    // Returning here also lets go of the development store opened above.
    if (!production) return production.error();
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<PostgresStorageProvider>(new PostgresStorageProvider(std::move(*development), std::move(*production)));
}

PostgresStorageProvider::PostgresStorageProvider(std::shared_ptr<PostgresStore> development, std::shared_ptr<PostgresStore> production)
    : development_(std::move(development)), production_(std::move(production)) {}

PostgresStorageProvider::~PostgresStorageProvider() = default;

const std::shared_ptr<PostgresStore>& PostgresStorageProvider::store(Environment environment) const {
    // Returns a reference to the member, so it is valid only as long as the provider; copy the
    // pointer to keep the store longer.
    return environment == Environment::production ? production_ : development_;
}

CloudResult<std::shared_ptr<CloudBackend>> PostgresStorageProvider::open(const UserAccount& user, Environment environment) {
    // An empty display name is replaced by the account name, as in the embedded provider, so the
    // directory entry reads the same with either storage.
    auto backend = store(environment)->backendFor(
        user.name, DirectoryEntry(user.emailAddress, user.displayName.empty() ? user.name : user.displayName, user.phoneNumber));
    if (!backend) return backend.error();
    return std::shared_ptr<CloudBackend>(std::move(*backend));
}

std::optional<std::uint64_t> PostgresStorageProvider::blobBytesHeld(const std::string& userName, Environment environment) {
    return store(environment)->blobBytesHeld(userName);
}

CloudResult<Asset> PostgresStorageProvider::openBlob(const std::string& userName, Environment environment,
                                                     const std::string& contentHash, std::uint64_t size) {
    // The user's name goes along, unlike in the embedded provider, so the store can apply its
    // rules for that user.
    return store(environment)->openBlob(userName, contentHash, size);
}

}  // namespace vt::storeserver
