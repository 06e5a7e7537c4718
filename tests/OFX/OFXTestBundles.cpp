// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFXTestBundles.h"

#include "OFX/Plugins/OFXBundleLayout.h"
#include "Platform/Files/Paths.h"

#include <atomic>
#include <dlfcn.h>
#include <functional>

namespace vt::test {

namespace fs = std::filesystem;

// Lays out plug-in bundles on disk for tests and talks to the copies once they are loaded. A test
// makes a new folder, installs a bundle into it and lets the code under test load the binary. Only
// then do the journal and forced-status calls reach anything, since they look up exported
// functions in a library already in the process and never load one themselves.
fs::path freshPluginHome() {
    // Atomic, so concurrent callers get different numbers; the first folder is "1".
    static std::atomic<int> counter{0};
    const fs::path folder = platform::Paths::home() / "ofx-tests" / std::to_string(++counter);
    fs::create_directories(folder);
    return folder;
}

fs::path binaryOf(const fs::path& bundle) {
    // The stem drops only the last extension: "A.ofx.bundle" gives the binary name "A.ofx".
    return bundle / "Contents" / OFXBundleLayout::architectureFolderName() / bundle.filename().stem();
}

fs::path installBundle(const fs::path& folder, const std::string& built, const std::string& as) {
    const fs::path source = fs::path(VT_OFX_TEST_BUNDLES) / (built + ".ofx.bundle") / "Contents" /
                            OFXBundleLayout::architectureFolderName() / (built + ".ofx");
    const fs::path bundle = folder / (as + ".ofx.bundle");
    const fs::path binary = binaryOf(bundle);
    // copy_file does not create missing folders, so this has to come first.
    fs::create_directories(binary.parent_path());
    fs::copy_file(source, binary, fs::copy_options::overwrite_existing);
    constexpr auto mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // Set explicitly because created folders get their mode through the umask. `folder` itself is
    // left as it was.
    for (const fs::path& path : {bundle, bundle / "Contents", binary.parent_path(), binary})
        fs::permissions(path, mode);
    return bundle;
}

std::string journalOf(const fs::path& binary) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so asking for a journal
    // cannot itself load the binary.
    void* library = ::dlopen(binary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return {};
    using Journal = const char* (*)();
    const auto journal = reinterpret_cast<Journal>(::dlsym(library, "vtTestEffectsJournal"));
    // Copied into a string while the library is still held open, as the text belongs to the
    // library. A binary without the symbol gives an empty text.
    std::string text = journal ? journal() : "";
    ::dlclose(library);  // balances the NOLOAD open; the scan's own reference keeps it loaded
    return text;
}

namespace {

// `Function` cannot be deduced from a lambda passed as a std::function, so callers name it
// explicitly. The call runs before the handle is closed, and nothing happens if the library is not
// loaded or lacks the symbol.
template <class Function>
void callLoaded(const fs::path& binary, const char* symbol, const std::function<void(Function)>& call) {
    void* library = ::dlopen(binary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    if (const auto function = reinterpret_cast<Function>(::dlsym(library, symbol))) call(function);
    ::dlclose(library);
}

}  // namespace

void clearJournalOf(const fs::path& binary) {
    using Clear = void (*)();
    callLoaded<Clear>(binary, "vtTestEffectsClearJournal", [](Clear clear) { clear(); });
}

void forceStatusOf(const fs::path& binary, const char* action, int status) {
    using Force = void (*)(const char*, int);
    // Capturing by reference is fine because the lambda runs before callLoaded returns.
    callLoaded<Force>(binary, "vtTestEffectsForceStatus", [&](Force force) { force(action, status); });
}

}  // namespace vt::test
