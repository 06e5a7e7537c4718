// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Migrations/SandboxDataMigration.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <array>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Carries the support data of unsandboxed builds into the sandbox container once, at start-up. The
// plain migrateSandboxData fills a context from the running program and hands it to the overload
// that does the work. That one decides from the done flag, the source folder and an existing
// library database whether to copy, and then lets mergeCopyTree walk both trees. mergeCopyTree
// recurses where an entry already exists in the container and leaves missing entries to copyItem,
// which copies a whole subtree. The copied count and the list of failed paths run through the
// recursion by reference and end up in one log line.
constexpr const char* kSandboxDataDoneFlag = "VTSandboxDataMigrationV1Done";
// Library sync's staging folder: transient, never carried over.
constexpr const char* kSkippedName = "staging";
// Limits the names in the log line, not the count: with 12 failures the line says 12 and lists the
// first 10.
constexpr std::size_t kListedNotCopied = 10;

// Exact match on the bare name, so it applies to files and folders alike and at every depth that
// is walked.
bool isSkipped(const std::string& name) { return name == kSkippedName; }

// The home folder the user database records, which a sandbox does not redirect.
fs::path realHomeFolder() {
    // Holds the strings that entry points to, pw_dir included, so it has to live until the path is
    // built from them.
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no record and then leaves found null, hence the
    // separate test. Any failure, including a buffer that is too small, ends at the fallback
    // below.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return platform::Paths::home();
}

// Copies a file, symbolic link or folder to a target that does not exist yet; a folder with
// everything below it except skipped entries. Modification times of files are kept.
bool copyItem(const fs::path& item, const fs::path& target) {
    std::error_code ec;
    // symlink_status looks at the link itself. Links are therefore recreated as links, and one
    // that points back up the tree cannot send the recursion round in circles.
    const fs::file_status status = fs::symlink_status(item, ec);
    if (ec) return false;
    if (fs::is_symlink(status)) {
        fs::copy_symlink(item, target, ec);
        return !ec;
    }
    if (fs::is_regular_file(status)) {
        // With copy_options::none an existing target is an error, so this never overwrites a file.
        if (!fs::copy_file(item, target, fs::copy_options::none, ec) || ec) return false;
        const auto modified = fs::last_write_time(item, ec);
        // A modification time that cannot be read or set does not make the copy count as failed.
        if (!ec) fs::last_write_time(target, modified, ec);
        return true;
    }
    if (fs::is_directory(status)) {
        if (!fs::create_directory(target, ec) || ec) return false;
        bool ok = true;
        fs::directory_iterator it(item, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (isSkipped(name)) continue;
            // The copy stands before "&& ok" on purpose: the other way round, the first failure
            // would short-circuit and the remaining siblings would not be copied.
            ok = copyItem(it->path(), target / name) && ok;
        }
        // Set when the folder could not be opened or the listing broke off, both of which end the
        // loop early.
        if (ec) ok = false;
        // Permissions last, so that a read-only folder could still be filled.
        std::error_code ignored;
        fs::permissions(target, status.permissions(), ignored);
        return ok;
    }
    return false;  // devices, pipes and sockets are no support data
}

}  // namespace

void mergeCopyTree(const fs::path& source, const fs::path& destination, const std::string& relativePath,
                   std::int64_t& copied, std::vector<std::string>& notCopied) {
    std::vector<std::string> names;
    std::error_code ec;
    // The names are collected before anything is copied, so a listing that breaks off halfway is
    // reported as one failed folder and none of its entries are touched.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        // At the top there is no relative path yet, so the source folder's own name stands in for
        // it.
        notCopied.push_back(relativePath.empty() ? source.filename().string() : relativePath);
        return;
    }

    for (const auto& name : names) {
        if (isSkipped(name)) continue;
        const fs::path item = source / name;
        const fs::path target = destination / name;
        // Grows with the recursion: "sync" at the top gives "sync/a" one level down.
        const std::string rel = relativePath.empty() ? name : relativePath + "/" + name;

        std::error_code statusError;
        // Not following links here means that even a dangling link in the container counts as
        // present and is kept.
        if (fs::exists(fs::symlink_status(target, statusError))) {
            // The container's file wins; a folder in both is merged entry by entry.
            if (fs::is_directory(fs::symlink_status(item, statusError)))
                mergeCopyTree(item, target, rel, copied, notCopied);
            continue;
        }
        // A folder counts as one item. If a single entry below it fails, the whole folder is
        // listed as not copied, although its other entries may be in place.
        if (copyItem(item, target))
            ++copied;
        else
            notCopied.push_back(rel);
    }
}

// Returns before any path is looked up when the program is not sandboxed. An empty Application
// Support path leaves the optional unset, which the overload treats as nothing to do yet.
void migrateSandboxData() {
    SandboxDataMigrationContext context;
    context.sandboxed = VTSecurityScope::isSandboxed();
    if (!context.sandboxed) return;
    context.standardDefaults = &platform::UserDefaults::standard();
    context.realHome = realHomeFolder();
    if (fs::path support = platform::Paths::applicationSupport(); !support.empty())
        context.applicationSupport = std::move(support);
    migrateSandboxData(context);
}

void migrateSandboxData(const SandboxDataMigrationContext& context) {
    if (!context.sandboxed) return;
    platform::UserDefaults& standard = *context.standardDefaults;
    if (standard.boolValue(kSandboxDataDoneFlag)) return;

    auto log = [&](const std::string& line) {
        if (context.log)
            context.log(line);
        else
            VT_LOG(line);
    };
    // Every return after the Application Support check goes through here, failures included, so
    // the migration gets one attempt.
    auto finish = [&] {
        standard.set(kSandboxDataDoneFlag, Value(true));
        standard.synchronize();
    };

    // Unsandboxed builds keep their support folder in the XDG data folder of the real home.
    const fs::path source = context.realHome / ".local/share" / "Plumbrook";
    // Returns without setting the flag, so a later start tries again.
    if (!context.applicationSupport || context.applicationSupport->empty()) return;
    const fs::path destination = *context.applicationSupport / "Plumbrook";

    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        log("📦 Sandbox: nothing to migrate (no " + source.string() + ")");
        finish();
        return;
    }
    // A library database in the container means it is already in use, so nothing from the old
    // folder is mixed in.
    if (fs::exists(destination / "sync/library.sqlite", ec)) {
        log("📦 Sandbox: the container has sync/library.sqlite already — migration skipped");
        finish();
        return;
    }
    fs::create_directories(destination, ec);
    if (ec) {
        log("⚠️ Sandbox: container cannot be made — " + ec.message());
        finish();
        return;
    }

    std::int64_t copied = 0;
    std::vector<std::string> notCopied;
    mergeCopyTree(source, destination, "", copied, notCopied);
    if (notCopied.empty()) {
        log("📦 Sandbox: migrated " + std::to_string(copied) + " items from " + source.string() + " → " +
            destination.string());
    } else {
        std::string listed;
        for (std::size_t i = 0; i < notCopied.size() && i < kListedNotCopied; ++i)
            listed += (i == 0 ? "" : ", ") + notCopied[i];
        log("📦 Sandbox: migrated " + std::to_string(copied) + " items; NOT copied " +
            std::to_string(notCopied.size()) + ": " + listed);
    }
    finish();
}

}  // namespace vt
