// SPDX-License-Identifier: GPL-3.0-or-later
// File format: "<domain>.json", a JSON object of the stored keys. Bools, numbers, strings,
// arrays and maps are plain JSON. Bytes and dates have no JSON type, so they are written as
// one-member objects that read back as their type:
//   bytes  {"$data": "<base64>"}
//   date   {"$date": "2024-05-01T09:03:04.005Z"}   (UTC, millisecond precision)
// A stored map that has exactly that shape reads back as bytes or a date too.
// An integral double is written without a fraction and reads back as an integer; the typed
// accessors convert between the two, so only object() can tell.
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/System/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";

void logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

Value encode(const Value& v) {
    switch (v.type()) {
    case Value::Type::bytes: {
        const Bytes& b = *v.asBytes();
        std::string raw(b.begin(), b.end());
        return Value(ValueMap{{kDataTag, Value(base64Encode(raw))}});
    }
    case Value::Type::date:
        return Value(ValueMap{{kDateTag, Value(formatISO8601(*v.asDate(), true))}});
    case Value::Type::array: {
        ValueArray out;
        out.reserve(v.asArray()->size());
        for (const auto& e : *v.asArray()) out.push_back(encode(e));
        return Value(std::move(out));
    }
    case Value::Type::map: {
        ValueMap out;
        for (const auto& [k, e] : *v.asMap()) out.emplace(k, encode(e));
        return Value(std::move(out));
    }
    default:
        return v;
    }
}

Value decode(const Value& v) {
    if (const ValueArray* a = v.asArray()) {
        ValueArray out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(decode(e));
        return Value(std::move(out));
    }
    const ValueMap* m = v.asMap();
    if (!m) return v;
    if (m->size() == 1) {
        const auto& [key, inner] = *m->begin();
        if (const std::string* text = inner.asString()) {
            if (key == kDataTag) {
                if (auto raw = base64Decode(*text)) return Value(Bytes(raw->begin(), raw->end()));
            } else if (key == kDateTag) {
                if (auto date = parseISO8601(*text)) return Value(*date);
            }
        }
    }
    ValueMap out;
    for (const auto& [k, e] : *m) out.emplace(k, decode(e));
    return Value(std::move(out));
}

QueuePtr writeQueue() {
    // Never torn down: a set may still come from another thread while the process exits.
    static const QueuePtr* queue =
        std::make_unique<QueuePtr>(DispatchQueue::serial("com.plumbrook.userdefaults", QoS::utility)).release();
    return *queue;
}

// What the exit handler needs of a domain.
struct Flushable {
    virtual ~Flushable() = default;
    virtual void flush() = 0;
};

// Every live domain, so that the exit handler can write what is still pending.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Flushable>> live;
};

void flushAllAtExit();

Registry& registry() {
    static Registry* r = [] {
        auto* made = std::make_unique<Registry>().release();  // lives until the very end
        atProcessEnd(flushAllAtExit);
        return made;
    }();
    return *r;
}

void flushAllAtExit() {
    std::vector<std::shared_ptr<Flushable>> all;
    {
        std::lock_guard lock(registry().mutex);
        for (auto& w : registry().live)
            if (auto s = w.lock()) all.push_back(std::move(s));
    }
    for (auto& f : all) f->flush();
}

void enroll(const std::shared_ptr<Flushable>& f) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.live, [](const auto& w) { return w.expired(); });
    r.live.push_back(f);
}

}  // namespace

struct UserDefaults::Impl final : Flushable, std::enable_shared_from_this<UserDefaults::Impl> {
    std::string domain;
    fs::path file;

    mutable std::mutex mutex;
    ValueMap values;
    ValueMap registered;
    std::uint64_t generation = 0;  // bumped by every change
    bool writeScheduled = false;
    bool persistenceDisabled = false;  // a bad file could not be moved aside

    std::mutex writeMutex;                // one writer at a time (queue, synchronize, exit)
    std::uint64_t writtenGeneration = 0;  // guarded by writeMutex

    void load();
    void changed();  // with `mutex` held
    void flush() override;
    std::optional<Value> lookup(const std::string& key) const;
};

void UserDefaults::Impl::load() {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return;  // nothing stored yet

    std::string reason;
    if (ec) {
        reason = ec.message();
    } else if (auto text = readFile(file); !text) {
        reason = text.error().code ? std::generic_category().message(text.error().code)
                                   : text.error().message;
    } else if (auto parsed = parseJSON(*text); !parsed) {
        reason = parsed.error().message;
    } else if (!parsed->isMap()) {
        reason = "the top level is not a JSON object";
    } else {
        for (const auto& [k, v] : *parsed->asMap())
            if (!v.isNull()) values.emplace(k, decode(v));
        return;
    }

    logLine("UserDefaults: cannot read " + file.string() + ": " + reason);
    // Keep the user's file rather than overwriting it with an empty domain.
    fs::path aside = file;
    aside += ".bad";
    fs::rename(file, aside, ec);
    if (ec) {
        logLine("UserDefaults: cannot move " + file.string() + " aside: " + ec.message() +
                "; changes to this domain will not be saved");
        persistenceDisabled = true;
    } else {
        logLine("UserDefaults: moved the unreadable file to " + aside.string());
    }
}

void UserDefaults::Impl::changed() {
    ++generation;
    if (writeScheduled || persistenceDisabled) return;
    writeScheduled = true;
    // Many sets in a row coalesce into the one write that this schedules.
    writeQueue()->async([self = shared_from_this()] { self->flush(); });
}

void UserDefaults::Impl::flush() {
    std::lock_guard writeLock(writeMutex);
    ValueMap snapshot;
    std::uint64_t snapshotGeneration;
    {
        std::lock_guard lock(mutex);
        writeScheduled = false;
        if (persistenceDisabled || generation == writtenGeneration) return;
        snapshot = values;
        snapshotGeneration = generation;
    }
    ValueMap encoded;
    for (const auto& [k, v] : snapshot) encoded.emplace(k, encode(v));
    const std::string text = toJSON(Value(std::move(encoded)));

    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    Status written = atomicWrite(file, text);
    if (!written) {
        logLine("UserDefaults: cannot write " + file.string() + ": " + written.error().message);
        return;  // the next change or synchronize() tries again
    }
    writtenGeneration = snapshotGeneration;
}

std::optional<Value> UserDefaults::Impl::lookup(const std::string& key) const {
    std::lock_guard lock(mutex);
    if (auto it = values.find(key); it != values.end()) return it->second;
    if (auto it = registered.find(key); it != registered.end()) return it->second;
    return std::nullopt;
}

// --- UserDefaults ---

namespace {

struct StandardSlot {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> current;
    // Replaced instances stay alive: callers may still hold references to them.
    std::vector<std::unique_ptr<UserDefaults>> retired;
};

StandardSlot& standardSlot() {
    static StandardSlot* slot = std::make_unique<StandardSlot>().release();  // never torn down
    return *slot;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.current) slot.current = std::make_unique<UserDefaults>(Bundle::identifier());
    return *slot.current;
}

void UserDefaults::resetStandardForTesting() {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.current) return;
    slot.current->synchronize();
    slot.retired.push_back(std::move(slot.current));
}

UserDefaults::UserDefaults(std::string domain, fs::path directory) : impl_(std::make_shared<Impl>()) {
    impl_->domain = std::move(domain);
    if (directory.empty()) directory = Paths::configFolder();
    impl_->file = directory / (impl_->domain + ".json");
    impl_->load();
    enroll(impl_);
}

UserDefaults::~UserDefaults() {
    // Another instance of the domain may read the file right after this one goes.
    impl_->flush();
}

const std::string& UserDefaults::domain() const { return impl_->domain; }

fs::path UserDefaults::filePath() const { return impl_->file; }

std::optional<Value> UserDefaults::object(const std::string& key) const { return impl_->lookup(key); }

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isString()) return std::nullopt;
    return *v->asString();
}

bool UserDefaults::boolValue(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v) return false;
    if (v->isBool()) return *v->asBool();
    if (v->isInteger()) return *v->asInt() != 0;
    if (v->isDouble()) return *v->asDouble() != 0.0;
    return false;
}

std::optional<bool> UserDefaults::optionalBool(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isBool()) return std::nullopt;
    return *v->asBool();
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v) return 0;
    if (v->isBool()) return *v->asBool() ? 1 : 0;
    if (v->isInteger()) return *v->asInt();
    if (v->isDouble()) {
        const double d = *v->asDouble();
        // Out-of-range and NaN values would be undefined behaviour to convert.
        if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v) return 0;
    if (v->isBool()) return *v->asBool() ? 1.0 : 0.0;
    if (v->isInteger()) return static_cast<double>(*v->asInt());
    if (v->isDouble()) return *v->asDouble();
    return 0;
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isBytes()) return std::nullopt;
    return *v->asBytes();
}

std::optional<Date> UserDefaults::date(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isDate()) return std::nullopt;
    return v->asDate();
}

std::optional<ValueArray> UserDefaults::array(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isArray()) return std::nullopt;
    return *v->asArray();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v->asArray()) {
        if (!e.isString()) return std::nullopt;
        out.push_back(*e.asString());
    }
    return out;
}

std::optional<ValueMap> UserDefaults::dictionary(const std::string& key) const {
    auto v = impl_->lookup(key);
    if (!v || !v->isMap()) return std::nullopt;
    return *v->asMap();
}

void UserDefaults::set(const std::string& key, Value value) {
    {
        std::lock_guard lock(impl_->mutex);
        if (value.isNull()) {
            if (impl_->values.erase(key) == 0) return;
        } else {
            auto [it, inserted] = impl_->values.try_emplace(key, value);
            if (!inserted) {
                // An unchanged value posts nothing, so an observer that writes back what it
                // read cannot set off an endless round of notifications.
                if (it->second == value) return;
                it->second = std::move(value);
            }
        }
        impl_->changed();
    }
    // Observers run outside the lock: they read the defaults, and may write them.
    NotificationCenter::defaultCenter().post(userDefaultsDidChangeNotification, this);
}

void UserDefaults::remove(const std::string& key) { set(key, Value()); }

void UserDefaults::registerDefaults(const ValueMap& defaults) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [k, v] : defaults) impl_->registered[k] = v;
}

ValueMap UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values;
}

void UserDefaults::synchronize() { impl_->flush(); }

}  // namespace vt::platform
