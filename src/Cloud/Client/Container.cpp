// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/Container.h"

#include "Cloud/Client/DeviceTokenFile.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Remote/ServerBackend.h"
#include "Platform/FileSystem/FileSystemSource.h"
#include "Platform/Files/Paths.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Security/Entitlements.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>
#include <utility>

namespace vt::cloud {

namespace fs = std::filesystem;

// Absent entitlements, a missing key and a value that is not an array all count as "not listed".
// Entries that are not strings are skipped, and the comparison is exact, so a prefix or a
// different letter case does not match.
bool Container::entitlementsList(const std::optional<ValueMap>& entitlements, const std::string& identifier) {
    if (!entitlements) return false;
    auto it = entitlements->find(containerIdentifiersEntitlement);
    if (it == entitlements->end() || !it->second.isArray()) return false;
    for (const auto& v : *it->second.asArray())
        if (const std::string* s = v.asString(); s && *s == identifier) return true;
    return false;
}

// The check comes before anything else: a process without the entitlement gets null, and no
// settings are read, no back end is opened and no folder is created or watched for it.
std::shared_ptr<Container> Container::create(const std::string& identifier, Environment environment) {
    if (!entitlementsList(platform::Entitlements::forCurrentProcess(), identifier)) return nullptr;
    return withSettings(identifier, environment, Connecting::inBackground);
}

std::shared_ptr<Container> Container::withSettings(const std::string& identifier, Environment environment,
                                                   Connecting connecting) {
    // The shared_ptr must own the object before connect() and watchSettings() run, because both
    // call weak_from_this(), which yields an empty pointer in a constructor. The handlers and
    // attempts built from it would then do nothing.
    std::shared_ptr<Container> container(new Container(identifier, environment));
    // This is set before connect(), which reads it to choose between opening here and opening on a
    // background queue.
    container->connecting_ = connecting;
    container->settings_ = CloudSettings::load();
    container->connect(container->settings_);
    container->watchSettings();
    return container;
}

// No settings are loaded and no retry is ever scheduled here, since neither connect() nor settle()
// runs. A null back end is allowed: the status becomes temporarilyUnavailable and backend()
// answers with the "no back end" error.
std::shared_ptr<Container> Container::withBackend(const std::string& identifier, Environment environment,
                                                  std::shared_ptr<CloudBackend> backend) {
    std::shared_ptr<Container> container(new Container(identifier, environment));
    container->backend_ = std::move(backend);
    // The member is tested, not the parameter, which is empty after the move above.
    container->status_ = container->backend_ ? AccountStatus::available : AccountStatus::temporarilyUnavailable;
    container->unavailable_ = CloudError(ErrorCode::networkUnavailable, "no back end");
    if (container->backend_) container->listenForRemoteChanges(*container->backend_);
    return container;
}

Container::Container(std::string identifier, Environment environment)
    : identifier_(std::move(identifier)),
      environment_(environment),
      answers_(platform::DispatchQueue::serial(answerQueueLabel)) {}

// Only the watches need ending. Background attempts and back-end handlers hold weak pointers, so
// they find the container gone and return.
Container::~Container() {
    if (settingsWatch_) settingsWatch_->cancel();
    if (settingsFileWatch_) settingsFileWatch_->cancel();
}

// The outcome of one attempt to open a back end. The defaults describe a passing failure, so an
// attempt that sets nothing else is retried by settle().
struct Container::Opened {
    std::shared_ptr<CloudBackend> backend;
    AccountStatus status = AccountStatus::temporarilyUnavailable;
    CloudError unavailable{ErrorCode::networkUnavailable, "the cloud store cannot be reached"};
};

namespace {

// Opens the back end the settings name; blocks for as long as the server takes.
std::shared_ptr<CloudBackend> openBackend(const CloudSettings& settings, Environment environment, CloudError& error) {
    // Only the embedded back end is given this entry; the server branch returns before using it.
    const DirectoryEntry entry{settings.email, settings.displayName, settings.phone};
    // A file this program cannot follow opens nothing, so nothing is written anywhere.
    if (!settings.refusal.empty()) {
        // The code matters as much as the text: open() turns notAuthenticated into noAccount,
        // which settle() does not retry, so a refused file is not tried again until the settings
        // change.
        error = CloudError(ErrorCode::notAuthenticated, settings.refusal);
        return nullptr;
    }
    if (settings.backend == CloudSettings::Backend::server) {
        // The token is read from its file on each attempt, not taken from the settings, so a retry
        // uses whatever the file holds by then. When the read yields nothing, an empty token is
        // passed on and the outcome is left to the open call.
        remote::ServerConnection connection{settings.address, settings.authority,
                                            DeviceTokenFile::read().value_or(""), environment};
        // Fetched assets land in the caches: they are copies the caller takes or lets go.
        auto opened = remote::ServerBackend::open(
            connection, platform::Paths::cachesFolder() / "Cloud Downloads" / folderName(environment));
        if (opened) return *opened;
        error = opened.error();
        return nullptr;
    }
    std::string user = settings.userName.empty() ? CloudSettings::loginName() : settings.userName;
    // A configured account folder holds both environments side by side, like the default one.
    fs::path folder = settings.accountFolder.empty() ? embedded::EmbeddedBackend::defaultAccountFolder(environment)
                                                     : settings.accountFolder / folderName(environment);
    auto opened = embedded::EmbeddedBackend::open({folder, user, nullptr}, entry);
    if (opened) return *opened;
    error = opened.error();
    return nullptr;
}

// Longer than the driver's connect timeout, so a server that answers at all is waited for.
constexpr std::chrono::seconds firstAttemptWait{15};

// Gives the wait in seconds before the next attempt, where `failures` counts those so far. One
// failure gives 2, two give 4, then 8, 16 and 32; six would give 64 and are cut to 60. The loop
// stops once the cap is reached, so a long outage neither overflows the value nor lengthens the
// loop.
double retryDelay(int failures) {
    double delay = Container::firstRetryDelaySeconds;
    for (int i = 1; i < failures && delay < Container::longestRetryDelaySeconds; ++i) delay *= 2;
    return std::min(delay, Container::longestRetryDelaySeconds);
}

}  // namespace

// Starts a new generation and opens its back end. Only a server in inBackground mode leaves the
// calling thread; an embedded store or a refusal is settled before this returns, and until then
// the previous back end keeps answering requests.
void Container::connect(const CloudSettings& settings) {
    std::uint64_t generation = 0;
    // The previous back end goes outside the lock: a server back end's end waits for its
    // stream's thread, whose handlers take the lock.
    std::shared_ptr<CloudBackend> previous;
    const bool inBackground =
        connecting_ == Connecting::inBackground && settings.refusal.empty() && settings.backend == CloudSettings::Backend::server;
    {
        std::lock_guard lock(mutex_);
        // Raising the count under the lock makes every attempt still in flight stale: each carries
        // the number it started with, and install() drops it when the two differ.
        generation = ++generation_;
        if (inBackground) {
            // Whatever served the previous settings is no answer for these.
            previous = std::move(backend_);
            firstAttemptRunning_ = true;  // until install() settles this generation
            status_ = AccountStatus::couldNotDetermine;
            unavailable_ = CloudError(ErrorCode::networkUnavailable, "connecting to the cloud server");
        }
    }
    // Both branches run after the lock is released, because install() takes the same non-recursive
    // mutex. The direct branch passes announce as false: reloadSettings() announces by itself, and
    // during withSettings() no handler has been set yet.
    if (inBackground) attemptInBackground(weak_from_this(), settings, generation, 0);
    else settle(open(settings, environment_), settings, generation, 0, false);
}

// Sorts the result into three cases: a back end means available, a notAuthenticated error means
// noAccount, and any other error keeps the default temporarilyUnavailable. Only the last leads to
// another attempt.
Container::Opened Container::open(const CloudSettings& settings, Environment environment) {
    Opened opened;
    opened.backend = openBackend(settings, environment, opened.unavailable);
    if (opened.backend) opened.status = AccountStatus::available;
    else if (opened.unavailable.is(ErrorCode::notAuthenticated)) opened.status = AccountStatus::noAccount;
    return opened;
}

// Static, and given a weak pointer, so that a waiting retry does not keep the container alive. The
// settings travel by value because settings_ may be replaced before the attempt runs.
void Container::attemptInBackground(std::weak_ptr<Container> weak, CloudSettings settings, std::uint64_t generation,
                                    int failures) {
    auto attempt = [weak, settings = std::move(settings), generation, failures] {
        Environment environment{};
        {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            // This spares a connection for settings already replaced. install() compares again,
            // since the settings can also change while open() blocks.
            if (generation != self->generation_) return;
            environment = self->environment_;
        }
        // The container is not held while the server is waited for.
        Opened opened = open(settings, environment);
        // The container is locked anew, as it may have been destroyed during the wait; the opened
        // back end is then simply released. The outcome is announced here because the call that
        // started the attempt returned long ago.
        if (auto self = weak.lock()) self->settle(std::move(opened), settings, generation, failures, true);
    };
    auto queue = platform::DispatchQueue::global(platform::QoS::utility);
    if (failures == 0) queue->async(std::move(attempt));
    else queue->asyncAfter(platform::Duration(retryDelay(failures)), std::move(attempt));
}

// Decides whether the chain of attempts goes on. Available and noAccount end it, and only a new
// connect() starts another. The status is read before `opened` is moved into install().
void Container::settle(Opened opened, const CloudSettings& settings, std::uint64_t generation, int failures, bool announce) {
    // The next attempt is set before the failure is told, so whoever hears of it finds the retry
    // already waiting; an attempt of a superseded generation ends without trying.
    if (opened.status == AccountStatus::temporarilyUnavailable)
        attemptInBackground(weak_from_this(), settings, generation, failures + 1);
    install(std::move(opened), generation, announce);
}

bool Container::install(Opened opened, std::uint64_t generation, bool announce) {
    // The handlers are attached before the back end is published under the lock, so no request can
    // obtain one that has no handlers.
    if (opened.backend) listenForRemoteChanges(*opened.backend);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return false;
        // Repeated failures are announced once: the first moves couldNotDetermine to
        // temporarilyUnavailable, and the next finds the same status and still no back end, so it
        // stays silent.
        changed = opened.status != status_ || opened.backend != backend_;
        // The swap puts the old back end into the by-value parameter, which is destroyed after the
        // lock is released. Destroying it under the lock could deadlock with a stream thread whose
        // handler waits for the mutex.
        std::swap(backend_, opened.backend);
        status_ = opened.status;
        unavailable_ = std::move(opened.unavailable);
        // Cleared on failure as well as success, so requests wait only for the first attempt and
        // fail at once during later retries.
        firstAttemptRunning_ = false;
    }
    firstAttemptSettled_.notify_all();
    if (announce && changed) announceAccountChange();
    return true;
}

// The handler is copied under the lock and used outside it, since an observer may well ask for
// accountStatus(), which takes the same mutex.
void Container::announceAccountChange() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = accountChanged_;
    }
    platform::NotificationCenter::defaultCenter().post(accountChangedNotification, this);
    if (handler) answers_->async(handler);
}

void Container::listenForRemoteChanges(CloudBackend& backend) {
    // The back end stores these handlers and the container owns the back end, so a strong pointer
    // here would form a cycle and neither would be freed.
    std::weak_ptr<Container> weak = weak_from_this();
    // A server that went away makes the account temporarily unavailable until it is back.
    backend.setAvailabilityHandler([weak](bool available) {
        auto self = weak.lock();
        if (!self) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(self->mutex_);
            const AccountStatus status = available ? AccountStatus::available : AccountStatus::temporarilyUnavailable;
            // A repeated signal is not announced again. The back end itself stays installed
            // throughout, so backend() keeps handing it out while the status says it is
            // unavailable.
            if (self->status_ == status) return;
            self->status_ = status;
            handler = self->accountChanged_;
        }
        platform::NotificationCenter::defaultCenter().post(accountChangedNotification, self.get());
        if (handler) self->answers_->async(handler);
    });
    // A server that no longer takes this device's token: no account until it is enrolled again.
    backend.setSignedOutHandler([weak](const CloudError& error) {
        auto self = weak.lock();
        if (!self) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(self->mutex_);
            // As above, a second sign-out signal ends here and observers hear of it once.
            if (self->status_ == AccountStatus::noAccount) return;
            self->status_ = AccountStatus::noAccount;
            self->unavailable_ = error;
            handler = self->accountChanged_;
        }
        platform::NotificationCenter::defaultCenter().post(accountChangedNotification, self.get());
        if (handler) self->answers_->async(handler);
    });
    backend.setRemoteChangeHandler([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The callbacks are copied so that none is started with the lock held. They are queued
        // with the single handler first, then the observers by ascending id. One removed after
        // this copy may still be called once more.
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(self->mutex_);
            if (self->remoteChange_) handlers.push_back(self->remoteChange_);
            for (const auto& [id, observer] : self->remoteObservers_) handlers.push_back(observer);
        }
        for (auto& handler : handlers) self->answers_->async(std::move(handler));
    });
}

namespace {

// A watch on one item whose events run `onEvent` on the queue; nothing when it cannot be made.
std::shared_ptr<platform::FileSystemSource> watchItem(const fs::path& item, const platform::QueuePtr& queue,
                                                      std::function<void()> onEvent) {
    // A null result is an ordinary outcome: callers store it as it is and test the pointer before
    // cancelling.
    auto source = platform::FileSystemSource::watch(item, platform::FileSystemSource::all, queue);
    if (!source) return nullptr;
    (*source)->setEventHandler([onEvent = std::move(onEvent)](platform::FileSystemSource::EventMask) { onEvent(); });
    (*source)->resume();
    return *source;
}

}  // namespace

void Container::watchSettings() {
    // The folder tells of a settings file created or replaced; the file itself of an edit
    // in place. The file watch is made again whenever the folder changes.
    fs::path folder = platform::Paths::configFolder();
    // The error_code overload keeps a failed creation from throwing out of the factory; the
    // container then works without a watch if none can be made.
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::weak_ptr<Container> weak = weak_from_this();
    auto onChange = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The file watch is renewed before the settings are read. In the other order, an edit made
        // between the read and the new watch would go unnoticed when the file had been replaced.
        self->watchSettingsFile();
        self->reloadSettings();
    };
    settingsWatch_ = watchItem(folder, answers_, onChange);
    watchSettingsFile();
}

// Runs on the thread that creates the container and later on the answer queue. The new watch is
// made before the old one is cancelled, and it takes the old one's place even when it is null.
void Container::watchSettingsFile() {
    std::weak_ptr<Container> weak = weak_from_this();
    auto source = watchItem(CloudSettings::file(), answers_, [weak] {
        if (auto self = weak.lock()) self->reloadSettings();
    });
    std::shared_ptr<platform::FileSystemSource> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(settingsFileWatch_, std::move(source));
    }
    if (previous) previous->cancel();
}

// A single write can raise both a folder event and a file event; the second finds equal settings
// and stops at the comparison. That comparison covers every field, so a changed e-mail or gallery
// address also reconnects, not only a change of account.
void Container::reloadSettings() {
    CloudSettings settings = CloudSettings::load();
    {
        std::lock_guard lock(mutex_);
        if (settings == settings_) return;
        settings_ = settings;
    }
    // connect() comes first, so observers see the new state. For an embedded store this gives one
    // announcement with the final status. For a background server the first one reports
    // couldNotDetermine, and another follows when the attempt settles.
    connect(settings);
    announceAccountChange();
}

void Container::setAccountChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    accountChanged_ = std::move(handler);
}

void Container::setRemoteChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    remoteChange_ = std::move(handler);
}

// Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer observer.
Container::ObserverID Container::addRemoteChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    ObserverID id = nextObserver_++;
    remoteObservers_.emplace(id, std::move(observer));
    return id;
}

// An unknown or already removed id is ignored.
void Container::removeRemoteChangeObserver(ObserverID id) {
    std::lock_guard lock(mutex_);
    remoteObservers_.erase(id);
}

AccountStatus Container::accountStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// The status is taken at the time of the call, not when `done` runs, so a change in between is not
// reflected. Without a queue the answer arrives on answers_.
void Container::accountStatus(std::function<void(AccountStatus)> done, platform::QueuePtr queue) const {
    AccountStatus status = accountStatus();
    (queue ? queue : answers_)->async([done = std::move(done), status] { done(status); });
}

CloudResult<RecordID> Container::userRecordID() const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->userRecordID();
}

// Hands out a shared copy, so a request keeps its back end alive even if the settings switch to
// another one meanwhile. The functions below all fetch it this way and pass on its error.
CloudResult<std::shared_ptr<CloudBackend>> Container::backend() const {
    // A unique_lock is needed because wait_for releases the mutex while it sleeps; install() could
    // not otherwise store the outcome. The predicate guards against spurious wake-ups.
    std::unique_lock lock(mutex_);
    // The main thread never waits for a server; a request's own thread waits for the first
    // attempt (bounded by the connect timeout), so work begun at launch is not lost to it.
    if (!backend_ && firstAttemptRunning_ && !platform::MainQueue::isMainThread())
        firstAttemptSettled_.wait_for(lock, firstAttemptWait, [this] { return !firstAttemptRunning_; });
    // Reached without a wait on the main thread, and after the 15 seconds have run out elsewhere.
    // While the first attempt still runs, the error says that the client is connecting.
    if (!backend_) return unavailable_;
    return backend_;
}

// rfind with position 0 tests the prefix only, without searching the rest of the text. It is
// case-sensitive and does not check what follows the scheme.
bool Container::isShareInvitationURL(const std::string& text) { return text.rfind("vantrel-share://", 0) == 0; }

CloudResult<ShareMetadata> Container::fetchShareMetadataBlocking(const std::string& url) const {
    auto b = backend();
    if (!b) return b.error();
    auto metadata = (*b)->fetchShareMetadata(url);
    // The identifier is filled in here from the container; an error result passes through
    // untouched.
    if (metadata) metadata->containerIdentifier = identifier_;
    return metadata;
}

CloudResult<ShareMetadata> Container::acceptShareBlocking(const std::string& url) const {
    auto b = backend();
    if (!b) return b.error();
    auto metadata = (*b)->acceptShare(url);
    if (metadata) metadata->containerIdentifier = identifier_;
    return metadata;
}

void Container::acceptShare(std::string url, std::function<void(CloudResult<ShareMetadata>)> done, platform::QueuePtr queue) const {
    if (!queue) queue = answers_;
    // Fetched on the calling thread, so a caller off the main thread may wait here for the first
    // connection, while the main thread gets the error at once. Either way `done` is called
    // through the queue.
    auto b = backend();
    // The container is not captured: the identifier is copied and `b` holds the back end, so the
    // request finishes even if the container goes away. The lambda is mutable so that `done` can
    // be moved onward.
    platform::DispatchQueue::global(platform::QoS::utility)->async([b, url = std::move(url), done = std::move(done), queue,
                                                                    identifier = identifier_]() mutable {
        // The result sits in a shared_ptr so that the second lambda can move it out to `done`
        // without being mutable itself.
        auto answer = std::make_shared<CloudResult<ShareMetadata>>(b ? (*b)->acceptShare(url) : CloudResult<ShareMetadata>(b.error()));
        if (*answer) (*answer)->containerIdentifier = identifier;
        queue->async([done = std::move(done), answer] { done(std::move(*answer)); });
    });
}

CloudResult<UserIdentity> Container::userIdentityBlocking(const std::string& emailAddress) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->lookUpIdentityByEmail(emailAddress);
}

CloudResult<UserIdentity> Container::userIdentityByPhoneNumberBlocking(const std::string& phoneNumber) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->lookUpIdentityByPhoneNumber(phoneNumber);
}

// This overload takes a record ID, the one above with the same name an e-mail address; the
// argument's type alone selects the lookup.
CloudResult<UserIdentity> Container::userIdentityBlocking(const RecordID& userRecordID) const {
    auto b = backend();
    if (!b) return b.error();
    return (*b)->lookUpIdentityByRecordID(userRecordID);
}

// Each call makes a new object, so pointers to the same scope differ. The database gets a weak
// pointer, so holding one does not by itself keep the container alive.
std::shared_ptr<Database> Container::database(DatabaseScope scope) {
    return std::make_shared<Database>(weak_from_this(), scope);
}

}  // namespace vt::cloud
