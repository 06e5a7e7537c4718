// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Volumes/MountTable.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Reads the kernel's mount table, caches it, and answers which volume or mount a path belongs to.
// Path questions compare whole components, and mount points below these parents count as volumes.
// The cache sits in a shared state that is re-read when it is stale, on refresh() or by a timer on
// a serial queue. Each re-read after the first successful one is compared with the table before
// it, and the differences are posted as notifications once the locks are released.
constexpr std::array<std::string_view, 4> kVolumeParents = {"/media", "/run/media", "/mnt", "/Volumes"};

// Path components after the root of a standardized path.
std::vector<std::string> components(const fs::path& path) {
    // "/media/usb/" gives {"media", "usb"} and "/" gives an empty list. The empty part that a
    // trailing slash produces is skipped.
    std::vector<std::string> out;
    for (const auto& part : standardizedPath(path).relative_path()) {
        const std::string s = part.string();
        if (!s.empty()) out.push_back(s);
    }
    return out;
}

// True when `path` is `root` or lies below it, compared component by component.
bool isWithin(const std::vector<std::string>& path, const std::vector<std::string>& root) {
    // The length check also keeps the loop inside `path`. An empty root, that of "/", contains
    // every path.
    if (path.size() < root.size()) return false;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (path[i] != root[i]) return false;
    return true;
}

// Turns a backslash with three octal digits into one byte: "\040" is (0 << 6) | (4 << 3) | 0 = 32,
// a blank. A backslash without three octal digits after it is copied unchanged.
std::string decodeOctalEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Splits at runs of blanks without producing empty fields. The views point into `line`, so they
// must not outlive its text.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        const std::size_t end = line.find(' ', pos);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        fields.push_back(line.substr(pos, stop - pos));
        pos = stop;
    }
    return fields;
}

// Looks up the effective user in the password database, then falls back to $USER, then to an empty
// string.
std::string currentUserName() {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// Fills in each block device's file-system UUID from the udev symlinks.
void resolveUUIDs(std::vector<Mount>& mounts) {
    // Each link is named after the UUID and points to the device, so the map goes from the
    // resolved device to the UUID.
    std::map<fs::path, std::string> byTarget;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/disk/by-uuid", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rc;
        const fs::path target = fs::canonical(it->path(), rc);
        if (!rc) byTarget.emplace(target, it->path().filename().string());
    }
    if (byTarget.empty()) return;
    for (auto& m : mounts) {
        // Sources such as "tmpfs" are not device paths and keep an empty UUID.
        if (m.device.rfind("/dev/", 0) != 0) continue;
        std::error_code rc;
        // The mount source may be a symlink too, so it is resolved before the lookup.
        const fs::path device = fs::canonical(m.device, rc);
        if (rc) continue;
        if (auto found = byTarget.find(device); found != byTarget.end()) m.uuid = found->second;
    }
}

// Removable volumes by mount point (the topmost mount wins), for diffing.
std::map<std::string, Mount> removableByMountPoint(const std::vector<Mount>& mounts) {
    std::map<std::string, Mount> out;
    // Assignment lets a later mount at the same point replace an earlier one.
    for (const auto& m : mounts)
        if (MountTable::isVolumeMountPoint(m.mountPoint)) out[standardizedPath(m.mountPoint).string()] = m;
    return out;
}

// The cached table and its locks, held apart from MountTable so that queued blocks can refer to it
// weakly. Where both locks are needed, reloadMutex is taken before mutex; the reverse order could
// deadlock.
struct MountTableState {
    // The owning table's address, passed on as the sender of the notifications.
    const void* sender = nullptr;

    std::mutex reloadMutex;  // one re-read at a time, so differences are posted once
    std::mutex mutex;
    fs::path mountInfoPath = "/proc/self/mountinfo";
    std::vector<Mount> mounts;
    // False until a read succeeds, and again after the path changes; reload() then posts no
    // differences.
    bool loaded = false;
    std::chrono::steady_clock::time_point readAt{};
    // Both the timer's period and the age at which current() reads again.
    double intervalSeconds = 2.0;

    void reload();
    std::vector<Mount> current();
};

void MountTableState::reload() {
    std::vector<Notification> posts;
    {
        std::lock_guard reloadLock(reloadMutex);
        fs::path path;
        {
            // The path is copied so that the file is read without holding `mutex`, and other
            // threads can still get the cached table.
            std::lock_guard lock(mutex);
            path = mountInfoPath;
        }
        const auto text = readFile(path);
        const auto now = Clock::current().uptime();
        if (!text) {
            // Keep the last table; try again when it is next due.
            std::lock_guard lock(mutex);
            readAt = now;
            return;
        }
        auto fresh = MountTable::parseMountInfo(*text);
        // Done before `mutex` is taken, since it walks the file system.
        resolveUUIDs(fresh);

        std::lock_guard lock(mutex);
        if (loaded) {
            const auto before = removableByMountPoint(mounts);
            const auto after = removableByMountPoint(fresh);
            auto note = [&](const char* name, const Mount& m) {
                posts.push_back(Notification{
                    name, sender, ValueMap{{"path", Value(m.mountPoint.string())}, {"name", Value(m.name())}}});
            };
            for (const auto& [point, m] : before) {
                auto it = after.find(point);
                // A different device at the same point counts as a swap: if /media/usb changes
                // from /dev/sdb1 to /dev/sdc1, an unmount is posted first and then a mount.
                if (it == after.end() || it->second.device != m.device)
                    note(MountTable::didUnmountNotification, m);
            }
            for (const auto& [point, m] : after) {
                auto it = before.find(point);
                if (it == before.end() || it->second.device != m.device)
                    note(MountTable::didMountNotification, m);
            }
        }
        mounts = std::move(fresh);
        loaded = true;
        readAt = now;
    }
    // Observers may call back into the table.
    for (const auto& n : posts) NotificationCenter::defaultCenter().post(n);
}

std::vector<Mount> MountTableState::current() {
    {
        // The inner scope ends before reload(), which locks the same non-recursive mutex.
        std::lock_guard lock(mutex);
        const bool stale = !loaded || Clock::current().uptime() - readAt >= Duration(intervalSeconds);
        if (!stale) return mounts;
    }
    reload();
    // If the read failed, this returns the table from before.
    std::lock_guard lock(mutex);
    return mounts;
}

}  // namespace

// Blocks on the queue hold only weak references to `state`. monitorMutex guards the timer and the
// queue.
struct MountTable::Impl {
    std::shared_ptr<MountTableState> state = std::make_shared<MountTableState>();
    std::mutex monitorMutex;
    QueuePtr queue;
    std::unique_ptr<DispatchTimer> timer;
};

MountTable& MountTable::shared() {
    // Never torn down: its monitor may still tick while the process exits.
    static MountTable* table = std::make_unique<MountTable>().release();
    return *table;
}

MountTable::MountTable() : impl_(std::make_unique<Impl>()) { impl_->state->sender = this; }

MountTable::~MountTable() { stopMonitoring(); }

std::vector<Mount> MountTable::parseMountInfo(std::string_view text) {
    std::vector<Mount> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a newline.
        if (end == std::string_view::npos) end = text.size();
        const auto fields = splitFields(text.substr(pos, end - pos));
        pos = end + 1;

        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        if (fields.size() < 9) continue;
        // The number of optional fields varies, so the "-" is searched for from index 6. In "36 35
        // 98:0 / /mnt/a rw shared:1 - ext4 /dev/sda1 rw" it is at 7, the type at 8 and the source
        // at 9.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // A line without a separator, or without type and source after it, is skipped.
        if (dash + 2 >= fields.size()) continue;

        Mount m;
        m.mountPoint = decodeOctalEscapes(fields[4]);
        m.fileSystemType = decodeOctalEscapes(fields[dash + 1]);
        m.device = decodeOctalEscapes(fields[dash + 2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

bool MountTable::isVolumeMountPoint(const fs::path& mountPoint) {
    const auto point = components(mountPoint);
    for (const auto parent : kVolumeParents) {
        const auto root = components(fs::path(parent));
        // The strict comparison leaves out the parents themselves: "/mnt" is not a volume,
        // "/mnt/a" is.
        if (point.size() > root.size() && isWithin(point, root)) return true;
    }
    return false;
}

std::optional<fs::path> MountTable::volumeRoot(const fs::path& path, const std::vector<Mount>& mounts) {
    const auto target = components(path);
    std::optional<fs::path> best;
    std::size_t bestDepth = 0;
    for (const auto& m : mounts) {
        if (!isVolumeMountPoint(m.mountPoint)) continue;
        const auto point = components(m.mountPoint);
        // A deeper volume replaces a shallower one: with mounts at /mnt/a and /mnt/a/b, the path
        // /mnt/a/b/c gives /mnt/a/b.
        if (point.size() > bestDepth && isWithin(target, point)) {
            best = standardizedPath(m.mountPoint);
            bestDepth = point.size();
        }
    }
    return best;
}

std::optional<Mount> MountTable::mountContaining(const fs::path& path, const std::vector<Mount>& mounts) {
    const auto target = components(path);
    std::optional<Mount> best;
    std::size_t bestDepth = 0;
    for (const auto& m : mounts) {
        const auto point = components(m.mountPoint);
        // Equal depth replaces the earlier match, so the last of several stacked mounts wins. A
        // mount at "/" has depth 0 and serves as the fallback.
        if ((!best || point.size() >= bestDepth) && isWithin(target, point)) {
            best = m;
            bestDepth = point.size();
        }
    }
    return best;
}

std::optional<Mount> MountTable::mountContaining(const fs::path& path) { return mountContaining(path, mounts()); }

std::optional<fs::path> MountTable::volumeRootByPath(const fs::path& path) {
    const auto c = components(path);
    const fs::path root("/");
    if (c.size() >= 2 && (c[0] == "Volumes" || c[0] == "mnt")) return root / c[0] / c[1];
    // "/run/media/ann/USB/x" gives "/run/media/ann/USB"; a path that stops at the user folder
    // gives nothing.
    if (c.size() >= 4 && c[0] == "run" && c[1] == "media") return root / c[0] / c[1] / c[2] / c[3];
    if (c.size() >= 2 && c[0] == "media") {
        // For user ann, "/media/ann/USB/x" gives "/media/ann/USB"; for anyone else it gives
        // "/media/ann".
        if (c.size() >= 3 && c[1] == currentUserName()) return root / c[0] / c[1] / c[2];
        return root / c[0] / c[1];
    }
    return std::nullopt;
}

std::vector<Mount> MountTable::mounts() { return impl_->state->current(); }

std::vector<Mount> MountTable::removableVolumes() {
    std::vector<Mount> out;
    // mounts() returns a copy, so its elements can be moved out without touching the cache.
    for (auto& m : mounts())
        if (isVolumeMountPoint(m.mountPoint)) out.push_back(std::move(m));
    return out;
}

std::optional<fs::path> MountTable::volumeRoot(const fs::path& path) { return volumeRoot(path, mounts()); }

bool MountTable::isMounted(const fs::path& mountPoint) { return mountAt(mountPoint).has_value(); }

std::optional<Mount> MountTable::mountAt(const fs::path& mountPoint) {
    const fs::path wanted = standardizedPath(mountPoint);
    std::optional<Mount> found;
    for (auto& m : mounts())  // the last one is on top
        if (standardizedPath(m.mountPoint) == wanted) found = std::move(m);
    return found;
}

void MountTable::refresh() { impl_->state->reload(); }

void MountTable::startMonitoring(double intervalSeconds) {
    // Written as a negation so that NaN also falls back to the default, along with zero and
    // negative values.
    if (!(intervalSeconds > 0)) intervalSeconds = 2.0;
    // Must come before the lock, because stopMonitoring() takes monitorMutex itself.
    stopMonitoring();
    std::lock_guard lock(impl_->monitorMutex);
    {
        std::lock_guard stateLock(impl_->state->mutex);
        impl_->state->intervalSeconds = intervalSeconds;
    }
    if (!impl_->queue) impl_->queue = DispatchQueue::serial("com.plumbrook.mounttable");
    // A block that runs after the table is gone finds the state expired and does nothing.
    std::weak_ptr<MountTableState> weak = impl_->state;
    impl_->timer = std::make_unique<DispatchTimer>(impl_->queue, [weak] {
        if (auto state = weak.lock()) state->reload();
    });
    // The first read sets the baseline that later ticks are compared with.
    impl_->queue->async([weak] {
        auto state = weak.lock();
        if (!state) return;
        bool loaded;
        {
            std::lock_guard stateLock(state->mutex);
            loaded = state->loaded;
        }
        // If mounts() or refresh() has already loaded the table, that one serves as the baseline.
        if (!loaded) state->reload();
    });
    // The first tick comes a full interval from now, which is why the baseline read is queued
    // separately.
    impl_->timer->schedule(Duration(intervalSeconds), Duration(intervalSeconds));
}

bool MountTable::isMonitoring() const {
    std::lock_guard lock(impl_->monitorMutex);
    return impl_->timer != nullptr;
}

void MountTable::stopMonitoring() {
    std::unique_ptr<DispatchTimer> timer;
    QueuePtr queue;
    {
        std::lock_guard lock(impl_->monitorMutex);
        // The timer is taken out under the lock, but the wait below runs without it. A running
        // tick whose observer calls isMonitoring() would otherwise block against that wait.
        timer = std::move(impl_->timer);
        queue = impl_->queue;
    }
    if (!timer) return;
    timer->cancel();
    timer.reset();
    // Let a tick that is already running finish before the caller goes on.
    if (queue && !queue->isCurrent()) queue->sync([] {});
}

void MountTable::setMountInfoPathForTesting(fs::path path) {
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->mountInfoPath = std::move(path);
    impl_->state->loaded = false;  // a new baseline, not a difference to post
}

}  // namespace vt::platform
