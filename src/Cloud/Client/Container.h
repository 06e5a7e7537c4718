// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/Database.h"
#include "Cloud/Values/Environment.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>

namespace vt::platform {
class FileSystemSource;
}

namespace vt::cloud {

// Account states, numbered as callers store them.
enum class AccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// The cloud container of the application: its databases, the signed-in user and the account
// state. The back end and user come from cloud.json; when that file changes to another back
// end or user, the container switches and tells its observers.
class Container : public std::enable_shared_from_this<Container> {
public:
    static constexpr const char* libraryContainerIdentifier = "iCloud.ostrelapp.plumbrook";
    static constexpr const char* containerIdentifiersEntitlement = "com.apple.developer.icloud-container-identifiers";
    // Posted on the default notification centre when the account changed.
    static constexpr const char* accountChangedNotification = "CKAccountChangedNotification";
    // The serial queue that asynchronous answers arrive on unless the caller names another.
    static constexpr const char* answerQueueLabel = "com.vantrel.cloud.answers";

    // How a container reaches a server back end. A local account folder always opens before
    // the factory returns; a server may take its whole connect time-out to answer, which the
    // program's main thread must never wait for.
    enum class Connecting { beforeReturning, inBackground };
    // A connect that failed for a passing reason is tried again after this delay, doubled
    // after every further failure up to the cap.
    static constexpr double firstRetryDelaySeconds = 2;
    static constexpr double longestRetryDelaySeconds = 60;

    // Nothing unless the running process's entitlements list the identifier. Connects in the
    // background: it is the program's own container, first asked for on the main thread.
    static std::shared_ptr<Container> create(const std::string& identifier, Environment environment);
    // True when the entitlements (a map as Platform reads them) list the identifier.
    static bool entitlementsList(const std::optional<ValueMap>& entitlements, const std::string& identifier);
    // Without the entitlement check, over the settings file (tests, tools). Until a server
    // connect made in the background lands, the account status is couldNotDetermine.
    static std::shared_ptr<Container> withSettings(const std::string& identifier, Environment environment,
                                                   Connecting connecting = Connecting::beforeReturning);
    // Over a given back end (tests, tools): status 1 while it is set, no settings watch; its
    // change signal reaches the remote-change handler and observers as usual.
    static std::shared_ptr<Container> withBackend(const std::string& identifier, Environment environment,
                                                  std::shared_ptr<CloudBackend> backend);
    ~Container();

    const std::string& containerIdentifier() const { return identifier_; }
    Environment environment() const { return environment_; }
    platform::QueuePtr answerQueue() const { return answers_; }

    AccountStatus accountStatus() const;
    void accountStatus(std::function<void(AccountStatus)> done, platform::QueuePtr queue = nullptr) const;
    CloudResult<RecordID> userRecordID() const;

    std::shared_ptr<Database> privateCloudDatabase() { return database(DatabaseScope::privateScope); }
    std::shared_ptr<Database> sharedCloudDatabase() { return database(DatabaseScope::sharedScope); }
    std::shared_ptr<Database> publicCloudDatabase() { return database(DatabaseScope::publicScope); }
    std::shared_ptr<Database> database(DatabaseScope scope);

    // True for an invitation URL of this program's shares ("vantrel-share://…").
    static bool isShareInvitationURL(const std::string& text);
    // Invitations (blocking forms for worker queues). Accepting again is harmless; the zone
    // then shows in the shared database.
    CloudResult<ShareMetadata> fetchShareMetadataBlocking(const std::string& url) const;
    CloudResult<ShareMetadata> acceptShareBlocking(const std::string& url) const;
    void acceptShare(std::string url, std::function<void(CloudResult<ShareMetadata>)> done, platform::QueuePtr queue = nullptr) const;
    // The user directory: identities by e-mail or phone number, display names by user record name.
    CloudResult<UserIdentity> userIdentityBlocking(const std::string& emailAddress) const;
    CloudResult<UserIdentity> userIdentityByPhoneNumberBlocking(const std::string& phoneNumber) const;
    CloudResult<UserIdentity> userIdentityBlocking(const RecordID& userRecordID) const;

    // Re-reads cloud.json; switches and notifies when the back end or user changed.
    void reloadSettings();
    // Called on the answer queue after the account changed or another process changed the store.
    void setAccountChangedHandler(std::function<void()> handler);
    void setRemoteChangeHandler(std::function<void()> handler);
    // Any number of observers of the store's change signal (one per sync engine), each
    // called on the answer queue like the handler above.
    using ObserverID = std::uint64_t;
    ObserverID addRemoteChangeObserver(std::function<void()> observer);
    void removeRemoteChangeObserver(ObserverID id);

    // The current back end or the error that stands for its absence.
    CloudResult<std::shared_ptr<CloudBackend>> backend() const;

private:
    Container(std::string identifier, Environment environment);
    struct Opened;
    void connect(const CloudSettings& settings);
    // Opens the back end the settings name, blocking for as long as a server takes.
    static Opened open(const CloudSettings& settings, Environment environment);
    // One attempt off the calling thread: at once for the first, after the back-off delay for
    // a retry. Nothing happens once the settings changed or the container is gone.
    static void attemptInBackground(std::weak_ptr<Container> weak, CloudSettings settings, std::uint64_t generation,
                                    int failures);
    // Installs an attempt's outcome; a passing failure schedules the next attempt.
    void settle(Opened opened, const CloudSettings& settings, std::uint64_t generation, int failures, bool announce);
    // Installs what an attempt opened unless the settings changed meanwhile; true when it did.
    bool install(Opened opened, std::uint64_t generation, bool announce);
    void announceAccountChange();
    void listenForRemoteChanges(CloudBackend& backend);
    void watchSettings();
    void watchSettingsFile();

    std::string identifier_;
    Environment environment_;
    platform::QueuePtr answers_;
    mutable std::mutex mutex_;
    CloudSettings settings_;
    Connecting connecting_ = Connecting::beforeReturning;
    // Counts settings changes, so an attempt for settings since replaced installs nothing.
    std::uint64_t generation_ = 0;
    std::shared_ptr<CloudBackend> backend_;
    // While the first background attempt for the current settings runs, requests made off the
    // main thread wait for its outcome instead of failing as if the server were down.
    bool firstAttemptRunning_ = false;
    mutable std::condition_variable firstAttemptSettled_;
    AccountStatus status_ = AccountStatus::couldNotDetermine;
    CloudError unavailable_;
    std::function<void()> accountChanged_;
    std::function<void()> remoteChange_;
    std::map<ObserverID, std::function<void()>> remoteObservers_;
    ObserverID nextObserver_ = 1;
    std::shared_ptr<platform::FileSystemSource> settingsWatch_;
    std::shared_ptr<platform::FileSystemSource> settingsFileWatch_;
};

}  // namespace vt::cloud
