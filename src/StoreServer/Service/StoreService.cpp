// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/StoreService.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Platform/Dispatch/FixedThreadPool.h"
#include "StoreProtocol/ProtocolConversions.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Service/ChangeStreams.h"
#include "StoreServer/Service/DownloadTickets.h"
#include "StoreServer/Service/IncomingBlob.h"
#include "StoreServer/Service/KnownTokens.h"
#include "StoreServer/Service/OpenedStorages.h"
#include "StoreServer/Service/PooledCall.h"
#include "StoreServer/Service/QuotaLedger.h"
#include "StoreServer/Service/Refused.h"
#include "StoreServer/Service/SignInAttempts.h"
#include "StoreServer/Service/UploadAcks.h"
#include "StoreServer/Service/UploadStaging.h"
#include "StoreServer/Service/UserBounds.h"
#include "StoreServer/Service/Watchdog.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

namespace vt::storeserver {

using namespace cloud;
namespace sp = storeprotocol;

namespace {

constexpr int workThreads = 64;
constexpr std::size_t downloadChunkBytes = 256 * 1024;
constexpr std::size_t deviceNameLength = 100;
constexpr auto stagedUploadLifetime = std::chrono::hours(24);
// How long a connection over its rate is not read: at least as long as a read's worth of calls
// takes to refuse less often than the rate, at most so long that its keepalive would fail.
constexpr double minQuietSeconds = 0.1;
constexpr double maxQuietSeconds = 1;
// How often a device's last call is written down at most (the registry keeps minutes).
constexpr auto seenInterval = std::chrono::seconds(60);
// How long the storage's count of a user's blobs serves his uploads (his own are counted on
// meanwhile; what other servers took in that time is not).
constexpr auto quotaLookUpLifetime = std::chrono::seconds(2);

grpc::Status refusedStatus(grpc::ServerContextBase* ctx, const BoundRefusal& refusal) {
    const Refused refused = Refused::of(refusal);
    refused.addTo(ctx);
    return refused.status;
}

std::optional<std::string> metadata(const grpc::ServerContextBase* ctx, const char* key) {
    const auto& all = ctx->client_metadata();
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return std::string(it->second.data(), it->second.size());
}

// The address part of a peer ("ipv4:1.2.3.4:567", "ipv6:[::1]:567", "unix:...").
std::string addressOf(const std::string& peer) {
    auto colon = peer.rfind(':');
    if (peer.rfind("ipv", 0) == 0 && colon != std::string::npos) return peer.substr(0, colon);
    return peer;
}

}  // namespace

// A signed-in device, as one call found it.
struct Caller {
    Device device;
    Environment environment = Environment::development;
    std::string tokenHash;
};

// Whence a call comes and with what token, as its context said.
struct CallOrigin {
    std::optional<std::string> tokenHash;
    std::optional<std::string> environment;
    std::string peer;
    std::string address;  // the client's: behind the front door an IPv6 /64
    std::shared_ptr<RelayedConnections::Connection> connection;  // when the front door relays it
};

struct StoreService::Impl {
    explicit Impl(Dependencies d)
        : registry(std::move(d.registry)), storage(std::move(d.storage)), relayed(std::move(d.relayed)), limits(d.limits), bounds(limits),
          staging(d.stagingFolder), quota(limits.blob_bytes_per_user, quotaLookUpLifetime),
          storages([this](const std::string& user, Environment environment) { return openStorage(user, environment); }),
          streams(
              registry, limits, [this](const std::string& user, Environment environment) { return storages.get(user, environment); },
              [this](std::function<void()> job) { pool.post(std::move(job)); }),
          pool(workThreads) {
        auto secret = registry->serverSecret();
        tickets = std::make_unique<DownloadTickets>(secret ? *secret : Secrets::randomToken());
        if (!secret) std::fprintf(stderr, "vantrel-store: %s; download tickets hold for this process only\n", secret.error().message.c_str());
        staging.sweep(std::chrono::duration_cast<std::chrono::seconds>(stagedUploadLifetime));
    }

    std::shared_ptr<AccountRegistry> registry;
    std::shared_ptr<StorageProvider> storage;
    std::shared_ptr<RelayedConnections> relayed;
    const ServerLimits limits;
    UserBounds bounds;
    UploadStaging staging;
    QuotaLedger quota;
    std::unique_ptr<DownloadTickets> tickets;
    Watchdog watchdog;
    OpenedStorages storages;
    ChangeStreams streams;

    SignInAttempts attempts{limits};

    KnownTokens knownTokens;

    // When each device's last call was last written down, so that a busy device's calls (a
    // flood among them) do not each wait for the registry's writer.
    std::mutex seenMutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastNoted;

    // The threads the storage work of calls runs on, so that a call can answer at its deadline
    // while its work finishes (and is thrown away) behind it. Last, so that it is stopped (what
    // it still holds run to its end) before anything its jobs use goes.
    platform::FixedThreadPool pool;

    // ---- Who calls ------------------------------------------------------------------------

    static std::optional<std::string> tokenHashOf(const grpc::ServerContextBase* ctx) {
        auto header = metadata(ctx, "authorization");
        static constexpr std::string_view bearer = "Bearer ";
        if (!header || header->compare(0, bearer.size(), bearer) != 0) return std::nullopt;
        return Secrets::hashed(header->substr(bearer.size()));
    }

    // What signing in needs of a call, read on the thread that took it: a call's work on the
    // pool must not touch its context, which its deadline may end meanwhile.
    CallOrigin originOf(const grpc::ServerContextBase* ctx) const {
        CallOrigin origin;
        origin.tokenHash = tokenHashOf(ctx);
        origin.environment = metadata(ctx, "vantrel-environment");
        origin.peer = ctx->peer();
        if (relayed) origin.connection = relayed->find(origin.peer);
        origin.address = origin.connection ? origin.connection->client.holder().text() : addressOf(origin.peer);
        return origin;
    }

    // What can be told without the registry, on the thread that took the call: a call without a
    // token is refused, one whose token is known to be over its user's rate too; so is one not
    // known yet, past its address's new sign-ins. The user the token is known to be for, if so.
    std::variant<std::optional<std::string>, Refused> screen(const CallOrigin& origin) {
        if (!origin.tokenHash) return Refused{grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "no device token")};
        auto known = knownTokens.userOf(*origin.tokenHash);
        if (known) {
            if (auto refusal = bounds.takeCall(*known)) return overRate(origin, *refusal);
        } else if (auto refusal = attempts.takeNewSignIn(origin.address)) {
            return overRate(origin, *refusal);
        }
        return known;
    }

    // The registry's answer, within the user's calls a second when the token was not known to be
    // his (one the registry refuses is forgotten). The registry may be slow: on the pool.
    std::variant<Caller, Refused> lookUp(const CallOrigin& origin, const std::optional<std::string>& known) {
        auto signedIn = authenticate(origin, *origin.tokenHash);
        if (auto* refused = std::get_if<Refused>(&signedIn)) {
            knownTokens.forget(*origin.tokenHash);
            return *refused;
        }
        const std::string& user = std::get<Caller>(signedIn).device.userName;
        if (known != user) {
            knownTokens.remember(*origin.tokenHash, user);
            if (auto refusal = bounds.takeCall(user)) return overRate(origin, *refusal);
        }
        return signedIn;
    }

    // Both, on this thread, for calls that have one of their own.
    std::variant<Caller, grpc::Status> signIn(grpc::ServerContextBase* ctx) {
        const CallOrigin origin = originOf(ctx);
        auto screened = screen(origin);
        std::variant<Caller, Refused> signedIn = Refused{};
        if (auto* refused = std::get_if<Refused>(&screened)) signedIn = *refused;
        else signedIn = lookUp(origin, std::get<std::optional<std::string>>(screened));
        if (auto* caller = std::get_if<Caller>(&signedIn)) return std::move(*caller);
        const Refused& refused = std::get<Refused>(signedIn);
        refused.addTo(ctx);
        return refused.status;
    }

    // A call over its user's rate. Behind the front door its connection is not read again
    // until the rate allows a call, so that a flood waits in its sender's buffers.
    Refused overRate(const CallOrigin& origin, const BoundRefusal& refusal) {
        if (origin.connection)
            origin.connection->quietFor(std::chrono::duration<double>(std::clamp(refusal.retryAfterSeconds, minQuietSeconds, maxQuietSeconds)));
        return Refused::of(refusal);
    }

    // Who calls with the token of this hash (its call's, hashed once at sign-in), again on every
    // message of a stream under way: a revoked device stops at once.
    std::variant<Caller, Refused> authenticate(const CallOrigin& origin, const std::string& tokenHash) {
        Caller caller;
        caller.tokenHash = tokenHash;
        auto device = registry->deviceByTokenHash(caller.tokenHash);
        if (!device) {
            if (device.error().failure == RegistryFailure::storage)
                return Refused{grpc::Status(grpc::StatusCode::UNAVAILABLE, "the account registry is unavailable")};
            return Refused{grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "unknown device token")};
        }
        if (device->revoked) return Refused{grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "device revoked")};
        const auto& environment = origin.environment;
        if (!environment || (*environment != "development" && *environment != "production"))
            return Refused{grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "vantrel-environment is development or production")};
        caller.environment = *environment == "production" ? Environment::production : Environment::development;
        caller.device = std::move(*device);
        if (dueForNote(caller.device.id)) registry->noteSeen(caller.device.id, std::chrono::system_clock::now());
        // The connection has done what it was let in for: the front door keeps it open now.
        if (origin.connection) origin.connection->signedIn.store(true, std::memory_order_relaxed);
        return caller;
    }
    std::variant<Caller, grpc::Status> authenticate(const grpc::ServerContextBase* ctx, const std::string& tokenHash) {
        auto signedIn = authenticate(originOf(ctx), tokenHash);
        if (auto* refused = std::get_if<Refused>(&signedIn)) return refused->status;
        return std::get<Caller>(std::move(signedIn));
    }

    bool dueForNote(const std::string& deviceID) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(seenMutex);
        auto [it, first] = lastNoted.try_emplace(deviceID, now);
        if (!first && now - it->second < seenInterval) return false;
        it->second = now;
        return true;
    }

    // The user's storage in the environment, known to the directory as the administrator added him.
    OpenedStorages::Opened openStorage(const std::string& user, Environment environment) {
        auto account = registry->user(user);
        if (!account) return CloudError(ErrorCode::notAuthenticated, account.error().message);
        return storage->open(*account, environment);
    }

    // ---- Assets ---------------------------------------------------------------------------

    // Going out: a ticket for this device.
    sp::AssetMapping outgoing(const Caller& caller) {
        sp::AssetMapping mapping;
        const auto expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
                             static_cast<std::int64_t>(limits.download_ticket_seconds);
        mapping.outgoing = [this, caller, expires](const Asset& asset) -> CloudResult<sp::AssetReference> {
            if (asset.contentHash().empty()) return CloudError(ErrorCode::internalError, "an asset without its hash");
            return sp::AssetReference{asset.contentHash(), asset.size(),
                                      tickets->make({caller.device.id, caller.environment, asset.contentHash(), asset.size(), expires})};
        };
        return mapping;
    }

    // Coming in: this user's upload of the content, else the blob the storage may already let
    // the record name (it decides, as it does for any hash).
    sp::AssetMapping incoming(const Caller& caller) {
        sp::AssetMapping mapping = outgoing(caller);
        mapping.incoming = [this, caller](const sp::AssetReference& ref) -> CloudResult<Asset> {
            if (!embedded::AssetStore::isValidHash(ref.contentHash)) return CloudError(ErrorCode::invalidArguments, "not a content hash");
            if (auto file = staging.staged(caller.device.userName, caller.environment, ref.contentHash, ref.size)) return Asset(*file);
            return Asset::stored(ref.contentHash, ref.size);
        };
        return mapping;
    }

    // The caller's checked uploads that the records name go into his storage by a move (no
    // copy, no second hash), their syncs together; the storage then lets his records name them.
    void adoptStaged(const Caller& caller, CloudBackend& backend, const pb::ModifyRecordsRequest& request) {
        std::vector<embedded::AssetStore::CheckedFile> files;
        std::set<std::string> named;
        for (const auto& record : request.records_to_save())
            for (const auto& [key, value] : record.fields()) {
                if (!value.has_asset_value()) continue;
                const auto& ref = value.asset_value();
                if (!named.insert(ref.content_hash()).second) continue;
                if (auto file = staging.staged(caller.device.userName, caller.environment, ref.content_hash(), ref.size()))
                    files.push_back({*file, ref.content_hash(), ref.size()});
            }
        if (!files.empty()) storage->adoptCheckedFiles(backend, files);
    }

    // ---- Calls ----------------------------------------------------------------------------

    // What a call holds of its user's bounds while it runs: a unary call's place among his calls
    // under way, a change stream's among his streams.
    using Admit = std::function<std::variant<BoundHold, BoundRefusal>(const std::string& user)>;

    // A call screened on gRPC's thread, its sign-in still to come on the pool.
    struct Screened {
        CallOrigin origin;
        std::optional<std::string> known;  // the user its token is known to be for
        std::shared_ptr<BoundHold> hold;   // taken for that user already
    };

    // On the thread that took the call: `screen`, and a known token's hold, taken before the
    // call waits for the pool and the registry, so that a slow registry holds no more of the
    // pool for one user than his bounds let him have at once (an unknown token's calls, no more
    // than its address's new sign-ins).
    std::variant<Screened, Refused> screenAndAdmit(CallOrigin origin, const Admit& admit) {
        auto screened = screen(origin);
        if (auto* refused = std::get_if<Refused>(&screened)) return *refused;
        Screened call{std::move(origin), std::get<std::optional<std::string>>(std::move(screened)), nullptr};
        if (call.known) {
            auto admitted = admit(*call.known);
            if (auto* refusal = std::get_if<BoundRefusal>(&admitted)) return Refused::of(*refusal);
            call.hold = std::make_shared<BoundHold>(std::get<BoundHold>(std::move(admitted)));
        }
        return call;
    }

    // On the pool: the registry's answer, and the caller's hold when his token was not known to
    // be his.
    std::variant<Caller, Refused> signInScreened(Screened& call, const Admit& admit) {
        auto signedIn = lookUp(call.origin, call.known);
        if (auto* refused = std::get_if<Refused>(&signedIn)) return *refused;
        const std::string& user = std::get<Caller>(signedIn).device.userName;
        if (user != call.known) {
            call.hold.reset();
            auto admitted = admit(user);
            if (auto* refusal = std::get_if<BoundRefusal>(&admitted)) return Refused::of(*refusal);
            call.hold = std::make_shared<BoundHold>(std::get<BoundHold>(std::move(admitted)));
        }
        return signedIn;
    }

    // Screens the call on gRPC's thread (nothing there waits for the registry or the storage),
    // then on the pool signs its caller in, admits the call within his bounds and runs the job
    // `prepare` makes (on gRPC's thread, once the call got so far), which answers it. Refused
    // calls are answered with why, and any call at its deadline with DEADLINE_EXCEEDED (the job
    // is told to stop where it can and its reply thrown away).
    template <class Prepare>
    grpc::ServerUnaryReactor* onPool(grpc::CallbackServerContext* ctx, std::uint64_t requestBytes, Prepare prepare) {
        auto* call = new PooledCall(ctx, watchdog, std::chrono::duration<double>(limits.call_seconds));
        const auto answer = call->answer();
        // The context is touched only while the answer is given, when the call is still there.
        auto refuse = [ctx, answer](const Refused& refused) { answer->give(refused.status, [&] { refused.addTo(ctx); }); };
        Admit admit = [this, requestBytes](const std::string& user) { return bounds.admitCall(user, requestBytes); };
        auto screened = screenAndAdmit(originOf(ctx), admit);
        if (auto* refused = std::get_if<Refused>(&screened)) {
            refuse(*refused);
            return call;
        }
        pool.post([this, screened = std::get<Screened>(std::move(screened)), admit, answer, refuse, job = prepare()]() mutable {
            // A call answered while it waited for a thread (its client gave up) is not started.
            if (answer->stop->load()) return;
            auto signedIn = signInScreened(screened, admit);
            if (auto* refused = std::get_if<Refused>(&signedIn)) return refuse(*refused);
            job(std::get<Caller>(signedIn), *answer, *screened.hold);
        });
        return call;
    }

    // A call of the back-end interface: `work` runs against the caller's storage (opened on the
    // pool first, if it is not yet) and the call is answered with its reply.
    template <class Request, class Reply, class Work>
    grpc::ServerUnaryReactor* serve(grpc::CallbackServerContext* ctx, const Request* request, Reply* reply, Work work) {
        return onPool(ctx, request->ByteSizeLong(), [&] {
            return [this, ownRequest = std::make_shared<Request>(*request), reply, work](const Caller& caller, PooledCall::Answer& answer,
                                                                                         BoundHold& hold) mutable {
                Reply ownReply;
                grpc::Status outcome;
                auto backend = storages.get(caller.device.userName, caller.environment);
                if (!backend) outcome = grpc::Status(grpc::StatusCode::UNAVAILABLE, backend.error().shownText());
                else work(caller, **backend, *ownRequest, ownReply, answer.stop);
                hold.reset();
                answer.give(outcome, [&] {
                    if (outcome.ok()) reply->Swap(&ownReply);
                });
            };
        });
    }
};

StoreService::StoreService(Dependencies dependencies) : impl_(std::make_unique<Impl>(std::move(dependencies))) {}
StoreService::~StoreService() = default;

void StoreService::closeStreams() { impl_->streams.closeAll(); }
int StoreService::openChangeStreams() const { return impl_->streams.openCount(); }
int StoreService::callsUnderWay(const std::string& user) const { return impl_->bounds.callsUnderWay(user); }

using Cancel = std::shared_ptr<std::atomic<bool>>;

// ---- Enrolment ----------------------------------------------------------------------------

grpc::ServerUnaryReactor* StoreService::Enrol(grpc::CallbackServerContext* ctx, const pb::EnrolRequest* request, pb::EnrolReply* reply) {
    auto* call = new PooledCall(ctx, impl_->watchdog, std::chrono::duration<double>(impl_->limits.call_seconds));
    const auto answer = call->answer();
    const CallOrigin origin = impl_->originOf(ctx);
    if (auto refusal = impl_->attempts.takeEnrolment(origin.address)) {
        const Refused refused = impl_->overRate(origin, *refusal);
        answer->give(refused.status, [&] { refused.addTo(ctx); });
        return call;
    }
    // The registry writes: on the pool, as every call's storage work.
    impl_->pool.post([this, ctx, reply, answer, code = request->code(), name = request->device_name().substr(0, deviceNameLength)] {
        if (answer->stop->load()) return;
        const std::string token = Secrets::randomToken(32);
        Device device;
        device.id = Secrets::randomDeviceID();
        device.name = name;
        auto enrolled = impl_->registry->enrol(Secrets::hashed(Secrets::normalizedEnrolmentCode(code)), std::chrono::system_clock::now(),
                                               device, Secrets::hashed(token));
        if (!enrolled) {
            const char* reason = nullptr;
            switch (enrolled.error().failure) {
            case RegistryFailure::codeUnknown: reason = "unknown"; break;
            case RegistryFailure::codeUsed: reason = "used"; break;
            case RegistryFailure::codeExpired: reason = "expired"; break;
            default: answer->give(grpc::Status(grpc::StatusCode::UNAVAILABLE, "the account registry is unavailable")); return;
            }
            answer->give(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, enrolled.error().message),
                         [&] { ctx->AddTrailingMetadata("vantrel-enrol-refusal", reason); });
            return;
        }
        answer->give(grpc::Status::OK, [&] {
            reply->set_device_token(token);
            reply->set_device_id(enrolled->id);
            reply->set_user_name(enrolled->userName);
        });
    });
    return call;
}

// ---- Account ------------------------------------------------------------------------------

grpc::ServerUnaryReactor* StoreService::UserRecordID(grpc::CallbackServerContext* ctx, const pb::Empty* request, pb::UserRecordReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::Empty&, pb::UserRecordReply& out, Cancel) {
        sp::toMessage(b.userRecordID(), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::AccountStatus(grpc::CallbackServerContext* ctx, const pb::Empty*, pb::AccountStatusReply* reply) {
    return impl_->onPool(ctx, 0, [reply] {
        return [reply](const Caller&, PooledCall::Answer& answer, BoundHold& hold) {
            hold.reset();
            answer.give(grpc::Status::OK, [&] { reply->set_status(1); });  // available: the device is signed in
        };
    });
}

// ---- Zones --------------------------------------------------------------------------------

namespace {

template <class Reply>
void refuse(const CloudError& error, Reply& out) {
    out.set_failed(true);
    sp::toMessage(error, out.mutable_error());
}

// Item results for every key of a request the back end could not take.
template <class Key, class Value>
std::vector<ItemResult<Key, Value>> failingAll(const std::vector<Key>& keys, const CloudError& error) {
    std::vector<ItemResult<Key, Value>> results;
    for (const auto& key : keys) results.push_back({key, error});
    return results;
}

}  // namespace

grpc::ServerUnaryReactor* StoreService::SaveZones(grpc::CallbackServerContext* ctx, const pb::ZonesRequest* request, pb::ZoneResults* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ZonesRequest& in, pb::ZoneResults& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) {
            std::vector<ZoneID> keys;
            for (const auto& zone : in.zones()) keys.push_back(sp::fromMessage(zone.zone()));
            return sp::toMessage(failingAll<ZoneID, RecordZone>(keys, call.error()), &out);
        }
        sp::toMessage(b.saveZones(call->scope, call->zones), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::DeleteZones(grpc::CallbackServerContext* ctx, const pb::ZoneIDsRequest* request, pb::ZoneIDResults* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ZoneIDsRequest& in, pb::ZoneIDResults& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) {
            std::vector<ZoneID> keys;
            for (const auto& zone : in.zones()) keys.push_back(sp::fromMessage(zone));
            return sp::toMessage(failingAll<ZoneID, ZoneID>(keys, call.error()), &out);
        }
        sp::toMessage(b.deleteZones(call->scope, call->zones), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::FetchZones(grpc::CallbackServerContext* ctx, const pb::ZoneIDsRequest* request, pb::ZoneResults* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ZoneIDsRequest& in, pb::ZoneResults& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) {
            std::vector<ZoneID> keys;
            for (const auto& zone : in.zones()) keys.push_back(sp::fromMessage(zone));
            return sp::toMessage(failingAll<ZoneID, RecordZone>(keys, call.error()), &out);
        }
        sp::toMessage(b.fetchZones(call->scope, call->zones), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::FetchAllZones(grpc::CallbackServerContext* ctx, const pb::ScopeRequest* request, pb::AllZonesReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ScopeRequest& in, pb::AllZonesReply& out, Cancel) {
        auto scope = sp::scopeFromMessage(in.scope());
        if (!scope) return refuse(scope.error(), out);
        sp::toMessage(b.fetchAllZones(*scope), &out);
    });
}

// ---- Records ------------------------------------------------------------------------------

grpc::ServerUnaryReactor* StoreService::FetchRecords(grpc::CallbackServerContext* ctx, const pb::FetchRecordsRequest* request, pb::RecordResults* reply) {
    return impl_->serve(ctx, request, reply, [this](const Caller& caller, CloudBackend& b, const pb::FetchRecordsRequest& in, pb::RecordResults& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) {
            std::vector<RecordID> keys;
            for (const auto& id : in.ids()) keys.push_back(sp::fromMessage(id));
            return sp::toMessage(failingAll<RecordID, Record>(keys, call.error()), &out);
        }
        sp::toMessage(b.fetchRecords(call->scope, call->ids, call->desiredKeys), &out, impl_->outgoing(caller));
    });
}

grpc::ServerUnaryReactor* StoreService::ModifyRecords(grpc::CallbackServerContext* ctx, const pb::ModifyRecordsRequest* request, pb::ModifyRecordsReply* reply) {
    return impl_->serve(ctx, request, reply, [this](const Caller& caller, CloudBackend& b, const pb::ModifyRecordsRequest& in, pb::ModifyRecordsReply& out, Cancel cancel) {
        impl_->adoptStaged(caller, b, in);
        auto mapping = impl_->incoming(caller);
        auto call = sp::fromMessage(in, mapping);
        if (!call) return refuse(call.error(), out);
        call->request.cancel = cancel;
        ModifyResult result = b.modifyRecords(call->scope, call->request);
        // What the storage took is its own now; the staged upload has done its work.
        for (const auto& item : result.saveResults) {
            if (!item.result) continue;
            for (const auto& [key, value] : item.result->fields())
                if (const Asset* asset = std::get_if<Asset>(&value))
                    impl_->staging.release(caller.device.userName, caller.environment, asset->contentHash());
        }
        sp::toMessage(result, &out, mapping);
    });
}

grpc::ServerUnaryReactor* StoreService::RunQuery(grpc::CallbackServerContext* ctx, const pb::QueryRequest* request, pb::QueryReply* reply) {
    return impl_->serve(ctx, request, reply, [this](const Caller& caller, CloudBackend& b, const pb::QueryRequest& in, pb::QueryReply& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) return refuse(call.error(), out);
        sp::toMessage(b.query(call->scope, call->query, call->cursor), &out, impl_->outgoing(caller));
    });
}

grpc::ServerUnaryReactor* StoreService::FetchZoneChanges(grpc::CallbackServerContext* ctx, const pb::ZoneChangesRequest* request, pb::ZoneChangesReply* reply) {
    return impl_->serve(ctx, request, reply, [this](const Caller& caller, CloudBackend& b, const pb::ZoneChangesRequest& in, pb::ZoneChangesReply& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) return refuse(call.error(), out);
        auto changes = call->desiredKeys ? b.fetchZoneChangesWithKeys(call->scope, call->zone, call->token, *call->desiredKeys)
                                         : b.fetchZoneChanges(call->scope, call->zone, call->token);
        sp::toMessage(changes, &out, impl_->outgoing(caller));
    });
}

grpc::ServerUnaryReactor* StoreService::FetchDatabaseChanges(grpc::CallbackServerContext* ctx, const pb::DatabaseChangesRequest* request, pb::DatabaseChangesReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::DatabaseChangesRequest& in, pb::DatabaseChangesReply& out, Cancel) {
        auto call = sp::fromMessage(in);
        if (!call) return refuse(call.error(), out);
        sp::toMessage(b.fetchDatabaseChanges(call->scope, call->token), &out);
    });
}

// ---- Shares and the directory -------------------------------------------------------------

grpc::ServerUnaryReactor* StoreService::FetchShare(grpc::CallbackServerContext* ctx, const pb::ShareRequest* request, pb::ShareReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ShareRequest& in, pb::ShareReply& out, Cancel) {
        auto scope = sp::scopeFromMessage(in.scope());
        if (!scope) return refuse(scope.error(), out);
        sp::toMessage(b.fetchShare(*scope, sp::fromMessage(in.zone())), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::SaveShare(grpc::CallbackServerContext* ctx, const pb::SaveShareRequest* request, pb::ShareReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::SaveShareRequest& in, pb::ShareReply& out, Cancel) {
        sp::toMessage(b.saveShare(sp::fromMessage(in.share())), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::DeleteShare(grpc::CallbackServerContext* ctx, const pb::ShareRequest* request, pb::VoidReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ShareRequest& in, pb::VoidReply& out, Cancel) {
        auto scope = sp::scopeFromMessage(in.scope());
        if (!scope) return refuse(scope.error(), out);
        sp::toMessage(b.deleteShareOf(*scope, sp::fromMessage(in.zone())), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::FetchShareMetadata(grpc::CallbackServerContext* ctx, const pb::ShareURLRequest* request, pb::ShareMetadataReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ShareURLRequest& in, pb::ShareMetadataReply& out, Cancel) {
        sp::toMessage(b.fetchShareMetadata(in.url()), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::AcceptShare(grpc::CallbackServerContext* ctx, const pb::ShareURLRequest* request, pb::ShareMetadataReply* reply) {
    return impl_->serve(ctx, request, reply, [](const Caller&, CloudBackend& b, const pb::ShareURLRequest& in, pb::ShareMetadataReply& out, Cancel) {
        sp::toMessage(b.acceptShare(in.url()), &out);
    });
}

grpc::ServerUnaryReactor* StoreService::LookUpIdentity(grpc::CallbackServerContext* ctx, const pb::LookUpRequest* request, pb::IdentityReply* reply) {
    return impl_->serve(ctx, request, reply, [this](const Caller& caller, CloudBackend& b, const pb::LookUpRequest& in, pb::IdentityReply& out, Cancel) {
        if (in.by_case() == pb::LookUpRequest::kUserRecord) return sp::toMessage(b.lookUpIdentityByRecordID(sp::fromMessage(in.user_record())), &out);
        if (in.by_case() == pb::LookUpRequest::BY_NOT_SET) return refuse(CloudError(ErrorCode::invalidArguments, "nothing to look up"), out);
        // Addresses and numbers can be tried one after another to learn who uses the store.
        if (auto refusal = impl_->bounds.admitLookup(caller.device.userName)) {
            CloudError error(ErrorCode::requestRateLimited, refusal->text);
            error.retryAfterSeconds = refusal->retryAfterSeconds;
            return refuse(error, out);
        }
        if (in.by_case() == pb::LookUpRequest::kEmail) return sp::toMessage(b.lookUpIdentityByEmail(in.email()), &out);
        sp::toMessage(b.lookUpIdentityByPhoneNumber(in.phone_number()), &out);
    });
}

// ---- Assets -------------------------------------------------------------------------------

grpc::Status StoreService::UploadAsset(grpc::ServerContext* ctx, grpc::ServerReaderWriter<pb::UploadAck, pb::UploadMessage>* stream) {
    auto signedIn = impl_->signIn(ctx);
    if (auto* status = std::get_if<grpc::Status>(&signedIn)) return *status;
    const Caller caller = std::get<Caller>(std::move(signedIn));
    const std::string& user = caller.device.userName;
    auto admitted = impl_->bounds.admitUpload(user);
    if (auto* refusal = std::get_if<BoundRefusal>(&admitted)) return refusedStatus(ctx, *refusal);

    // A stream that stops moving is ended; each message pushes the end back.
    WatchdogGuard idle(impl_->watchdog, std::chrono::duration<double>(impl_->limits.call_seconds), [ctx] { ctx->TryCancel(); });
    // And so is one that moves too slowly: past one call's time, each byte received buys time at
    // the least rate, so a trickle holds its upload no longer than a stall would.
    const auto began = Watchdog::Clock::now();
    const double leastRate = impl_->limits.upload_min_bytes_per_second;
    auto earnedUntil = [&](std::uint64_t received) {
        if (leastRate <= 0) return Watchdog::Clock::time_point::max();
        return began + std::chrono::duration_cast<Watchdog::Clock::duration>(
                           std::chrono::duration<double>(impl_->limits.call_seconds + static_cast<double>(received) / leastRate));
    };
    // Answers go out in order from a thread of their own, each complete once its blob is on
    // disk, while this one reads on; all are out before the call ends.
    UploadAcks acks;
    auto sending = [stream](pb::UploadAck ack) { return [stream, ack] { return stream->Write(ack); }; };
    auto answer = [&](const pb::UploadAck& ack) { return acks.send(sending(ack)); };
    auto failure = [](const CloudError& error) {
        pb::UploadAck ack;
        ack.set_failed(true);
        sp::toMessage(error, ack.mutable_error());
        return ack;
    };
    auto fail = [&](const CloudError& error) {
        answer(failure(error));
        return grpc::Status::OK;
    };

    // One stream carries the blobs of a save one after another, so a save of many small
    // previews costs one call; at most so many, so that no stream costs more set-up than a
    // large save. The device goes on with a new stream after the last.
    const int blobsAtMost = static_cast<int>(std::max(1.0, impl_->limits.blobs_per_upload));
    std::uint64_t received = 0;
    pb::UploadMessage message;
    for (int blob = 0; blob < blobsAtMost; ++blob) {
        if (!stream->Read(&message)) return grpc::Status::OK;
        if (blob > 0) {
            idle.pushBack(earnedUntil(received));
            auto again = impl_->authenticate(ctx, caller.tokenHash);
            if (auto* status = std::get_if<grpc::Status>(&again)) return *status;
        }
        if (!message.has_start()) return fail(CloudError(ErrorCode::invalidArguments, "an upload starts by naming its blob"));
        const std::string hash = message.start().content_hash();
        const std::uint64_t size = message.start().size();
        if (!embedded::AssetStore::isValidHash(hash)) return fail(CloudError(ErrorCode::invalidArguments, "not a content hash"));
        if (size > impl_->limits.asset_bytes) return fail(CloudError(ErrorCode::limitExceeded, "the asset is larger than the store takes"));

        // A blob sent whole has its bytes on the way already: it is taken from its start and
        // answered once, when it is complete.
        const bool whole = message.start().sends_whole();
        pb::UploadAck ack;
        if (!whole && impl_->staging.staged(user, caller.environment, hash, size)) {
            ack.set_offset(size);
            ack.set_complete(true);
            if (!answer(ack)) return grpc::Status::OK;
            continue;
        }
        auto room = impl_->quota.reserve(user + "\n" + folderName(caller.environment), static_cast<double>(size), [&] {
            const auto held = impl_->storage->blobBytesHeld(user, caller.environment);
            return static_cast<double>(held.value_or(0)) + static_cast<double>(impl_->staging.bytesStaged(user, caller.environment));
        });
        if (!room) return fail(CloudError(ErrorCode::quotaExceeded, "the storage of " + user + " is full"));
        auto claim = impl_->staging.claim(user, caller.environment, hash);
        if (!claim) {
            // This stream's own earlier upload of the content may hold it until it is on disk.
            acks.drain();
            claim = impl_->staging.claim(user, caller.environment, hash);
        }
        if (!claim) {
            CloudError busy(ErrorCode::zoneBusy, "this blob is being uploaded already");
            busy.retryAfterSeconds = 5;
            return fail(busy);
        }
        const auto& files = claim->first;

        std::error_code ec;
        const std::uint64_t held = whole ? 0 : std::filesystem::file_size(files.part, ec);
        auto incoming = IncomingBlob::open(files.part, !whole && !ec && held <= size);
        if (!incoming) return fail(CloudError(ErrorCode::serviceUnavailable, "cannot stage the upload"));
        IncomingBlob& blobFile = **incoming;
        if (!whole) {
            ack.set_offset(blobFile.offset());
            if (!answer(ack)) return grpc::Status::OK;
        }

        while (blobFile.offset() < size) {
            if (!stream->Read(&message)) return grpc::Status::OK;  // resumable from what was acknowledged
            idle.pushBack(earnedUntil(received + message.chunk().size()));
            // The device's right is checked on every message, so a revoked one stops at once.
            auto again = impl_->authenticate(ctx, caller.tokenHash);
            if (auto* status = std::get_if<grpc::Status>(&again)) return *status;
            if (!message.has_chunk()) return fail(CloudError(ErrorCode::invalidArguments, "an upload sends its bytes after its start"));
            const std::string& chunk = message.chunk();
            if (blobFile.offset() + chunk.size() > size) return fail(CloudError(ErrorCode::invalidArguments, "more bytes than the upload named"));
            auto inFlight = impl_->bounds.admitBytes(user, chunk.size());
            if (auto* refusal = std::get_if<BoundRefusal>(&inFlight)) return refusedStatus(ctx, *refusal);
            if (!blobFile.append(chunk)) return fail(CloudError(ErrorCode::serviceUnavailable, "cannot stage the upload"));
            received += chunk.size();
            ack.set_offset(blobFile.offset());
            if (!whole && blobFile.offset() < size && !answer(ack)) return grpc::Status::OK;
        }
        if (!blobFile.matches(hash)) {
            std::filesystem::remove(files.part, ec);
            return fail(CloudError(ErrorCode::invalidArguments, "the uploaded content does not match its hash"));
        }
        room->keep();
        ack.set_offset(size);
        ack.set_complete(true);
        UploadAcks::Blob checked{std::make_unique<platform::FileDescriptor>(blobFile.releaseFile()), files.part, files.complete, std::move(claim->second)};
        if (!acks.sendOnceDurable(std::move(checked), sending(ack),
                                  sending(failure(CloudError(ErrorCode::serviceUnavailable, "cannot store the upload")))))
            return grpc::Status::OK;
    }
    return grpc::Status::OK;
}

grpc::Status StoreService::DownloadAsset(grpc::ServerContext* ctx, const pb::DownloadRequest* request, grpc::ServerWriter<pb::DownloadChunk>* writer) {
    auto signedIn = impl_->signIn(ctx);
    if (auto* status = std::get_if<grpc::Status>(&signedIn)) return *status;
    const Caller caller = std::get<Caller>(std::move(signedIn));
    auto admitted = impl_->bounds.admitCall(caller.device.userName, 0);
    if (auto* refusal = std::get_if<BoundRefusal>(&admitted)) return refusedStatus(ctx, *refusal);

    auto fail = [&](CloudError error) {
        pb::DownloadChunk chunk;
        chunk.set_failed(true);
        sp::toMessage(error, chunk.mutable_error());
        writer->Write(chunk);
        return grpc::Status::OK;
    };
    // A ticket holds for the device it was given to, in the environment it was given in.
    auto ticket = impl_->tickets->check(request->download_ticket(), std::chrono::system_clock::now());
    if (!ticket || ticket->deviceID != caller.device.id || ticket->environment != caller.environment)
        return fail(CloudError(ErrorCode::permissionFailure, "the download ticket is not valid"));
    if (request->offset() > ticket->size) return fail(CloudError(ErrorCode::invalidArguments, "past the end of the asset"));
    auto blob = impl_->storage->openBlob(caller.device.userName, caller.environment, ticket->contentHash, ticket->size);
    if (!blob) return fail(blob.error());
    std::ifstream in(blob->fileURL(), std::ios::binary);
    if (!in) return fail(CloudError(ErrorCode::assetFileNotFound, "the asset cannot be read"));
    in.seekg(static_cast<std::streamoff>(request->offset()));

    WatchdogGuard stalled(impl_->watchdog, std::chrono::duration<double>(impl_->limits.call_seconds), [ctx] { ctx->TryCancel(); });
    std::string buffer(downloadChunkBytes, '\0');
    std::uint64_t remaining = ticket->size - request->offset();
    pb::DownloadChunk chunk;
    while (remaining > 0) {
        auto again = impl_->authenticate(ctx, caller.tokenHash);
        if (auto* status = std::get_if<grpc::Status>(&again)) return *status;
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(remaining, buffer.size())));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) return fail(CloudError(ErrorCode::assetFileNotFound, "the asset ended early"));
        chunk.set_data(buffer.data(), n);
        if (!writer->Write(chunk)) return grpc::Status::OK;
        stalled.pushBack();
        remaining -= n;
    }
    return grpc::Status::OK;
}

// ---- Change signals -----------------------------------------------------------------------

grpc::ServerWriteReactor<pb::ChangeSignal>* StoreService::WatchChanges(grpc::CallbackServerContext* ctx, const pb::WatchRequest*) {
    Impl::Admit admit = [impl = impl_.get()](const std::string& user) { return impl->bounds.admitWatch(user); };
    auto screened = impl_->screenAndAdmit(impl_->originOf(ctx), admit);
    if (auto* refused = std::get_if<Refused>(&screened)) {
        refused->addTo(ctx);
        return ChangeStreams::refused(refused->status);
    }
    std::string tokenHash = *std::get<Impl::Screened>(screened).origin.tokenHash;
    // The device is signed in on the pool, as a unary call's is, before its storage is opened there.
    auto signIn = [impl = impl_.get(), screened = std::get<Impl::Screened>(std::move(screened)),
                   admit]() mutable -> std::variant<ChangeStreams::Admitted, Refused> {
        auto signedIn = impl->signInScreened(screened, admit);
        if (auto* refused = std::get_if<Refused>(&signedIn)) return *refused;
        const Caller& caller = std::get<Caller>(signedIn);
        return ChangeStreams::Admitted{caller.device.userName, caller.environment, std::move(*screened.hold)};
    };
    return impl_->streams.open(ctx, std::move(tokenHash), std::move(signIn));
}

}  // namespace vt::storeserver
