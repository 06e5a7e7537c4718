// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Crash/CrashHandlers.h"

#include "Feedback/Crash/CrashReport.h"
#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/Log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vt {

namespace {

// Leaves a note on disk when the process dies from a fatal signal or an uncaught exception.
// Installation prepares static buffers with the note's path and the executable's load addresses,
// which the signal handler later only reads. An uncaught exception is written by the terminate
// handler, which then aborts; the SIGABRT reaches the signal handler, which appends to that note
// instead of replacing it. Having written, the signal handler restores the earlier action and
// raises the signal again, so that whatever was installed before still gets it.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP};
constexpr int maxFrames = 64;
constexpr std::size_t pathCapacity = 4096;
// A path plus its labels and two addresses: 36 characters of label, at most 32 hex digits and the
// terminator make 69, within the extra 128.
constexpr std::size_t imageInfoCapacity = 4096 + 128;

// Prepared at installation, read by the signal handler.
char crashNotePath[pathCapacity] = {};
// An empty string means there is nothing to add; writeSignalNote tests the first character.
char crashImageInfo[imageInfoCapacity] = {};
// Indexed by signal number; only the entries of handledSignals are filled.
struct sigaction previousActions[NSIG] = {};
std::atomic<bool> installed{false};
// The exception handler wrote its note: the SIGABRT of the abort that follows appends.
std::atomic<bool> exceptionNoteWritten{false};
// Set by the first fatal signal and not cleared again, so a later one, on whatever thread, does
// not write to the note.
std::atomic_flag inSignalHandler = ATOMIC_FLAG_INIT;

std::string hex(std::uint64_t value) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return std::string(buffer, static_cast<std::size_t>(n));
}

void copyInto(char* target, std::size_t capacity, const std::string& text) {
    // Too long to keep whole: better nothing than a cut path that names another file.
    if (text.size() + 1 > capacity) {
        // An empty path makes both note writers skip the file.
        target[0] = '\0';
        return;
    }
    std::memcpy(target, text.c_str(), text.size() + 1);
}

// A write may take only part of the bytes, so it loops over the rest. An interrupted call is
// retried; any other error drops the remainder, as a dying process has nobody to tell.
void writeAll(int fd, const char* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text) noexcept {
    writeAll(fd, text, std::strlen(text));
}

// Puts back what was there before us; never ourselves (a second installation) and never
// "ignore" (returning from a real fault would only fault again).
void restorePreviousAction(int signal) noexcept;

extern "C" void fatalSignalEntry(int signal) {
    if (inSignalHandler.test_and_set()) {
        // A second fault while one is being written: end at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    // Writing the note may change errno; it is put back for an earlier handler that may look at
    // it.
    const int savedErrno = errno;
    // Only the abort that follows a written exception note appends. Any other signal starts the
    // note afresh.
    writeSignalNote(crashNotePath, signal, signal == SIGABRT && exceptionNoteWritten.load());
    // Must precede the raise, or the signal would come back to this handler.
    restorePreviousAction(signal);
    errno = savedErrno;
    // Blocked until the handler returns; then the restored action ends the process.
    ::raise(signal);
}

void restorePreviousAction(int signal) noexcept {
    struct sigaction action = previousActions[signal];
    // sa_handler is meaningful only without SA_SIGINFO, as the two handler fields may share
    // storage, so the flag is tested first.
    const bool isOurs = !(action.sa_flags & SA_SIGINFO) && action.sa_handler == fatalSignalEntry;
    if (isOurs || (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN)) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        action = fallback;
    }
    ::sigaction(signal, &action, nullptr);
}

std::vector<std::string> currentCallStack() {
    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    std::vector<std::string> lines;
    // backtrace_symbols returns one allocated block holding the array and its strings, so one free
    // covers both. If it fails, each frame still gets a "?" line.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i) lines.emplace_back(symbols ? symbols.get()[i] : "?");
    return lines;
}

std::string demangled(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the free deleter. A name it cannot
    // read is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

[[noreturn]] void terminateEntry() {
    if (std::exception_ptr current = std::current_exception()) {
        // The runtime's type works for anything thrown: for a thrown int the name is "int", though
        // there is no reason text.
        const std::type_info* type = abi::__cxa_current_exception_type();
        const std::string name = type ? demangled(type->name()) : "unknown";
        std::optional<std::string> reason;
        try {
            // Rethrowing is how the exception object is reached; only one derived from
            // std::exception supplies a reason.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        // The exception carries no user info here; it is described as an empty one.
        handleUncaughtException(name, reason, "{}", currentCallStack());
    }
    // Raises SIGABRT, so the signal handler adds its part; with no active exception, that part is
    // the whole note.
    std::abort();
}

// Owns one thread's signal stack. When the thread ends, the stack is disabled before it is
// unmapped, so the kernel is not left with a pointer to freed memory.
struct AlternateStack {
    void* memory = nullptr;
    std::size_t size = 0;
    ~AlternateStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};
thread_local AlternateStack threadAlternateStack;

}  // namespace

// Formats without allocation or stdio, because it runs in the signal handler. Digits fill the
// buffer from its end: -42 stores '2', '4', then '-', and is written from there. The longest value
// takes 20 of the 24 bytes.
void writeDecimal(int fd, std::int64_t value) noexcept {
    char buffer[24];
    std::size_t at = sizeof buffer;
    // Work on the unsigned magnitude, so that the smallest value has one too.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        buffer[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) buffer[--at] = '-';
    writeAll(fd, buffer + at, sizeof buffer - at);
}

void writeSignalNote(const char* path, int signal, bool append) noexcept {
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);  // an older note may have been made with wider permissions
    // The exception note ends without a line break, so one is needed to separate the two parts.
    if (append) writeAll(fd, "\n", 1);
    writeText(fd, "NATIVE SIGNAL ");
    writeDecimal(fd, signal);
    // The prepared text brings its own leading line break, which ends the signal line.
    if (crashImageInfo[0] != '\0') writeText(fd, crashImageInfo);
    writeText(fd, "\nsignal backtrace:\n");
    void* frames[maxFrames];
    // The frames are then written straight to the descriptor; unlike backtrace_symbols, that
    // variant does not allocate a string array.
    const int count = ::backtrace(frames, maxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    writeText(fd, "queue: ");
    if (const char* label = platform::detail::queueLabelOfThisThread()) writeText(fd, label);
    writeText(fd, "\n");
    ::close(fd);
}

// Only a missing application support folder gives nullopt, which makes installation give up.
std::optional<fs::path> crashNoteURL() {
    std::error_code error;
    const fs::path support = platform::Paths::applicationSupport();
    fs::create_directories(support, error);
    if (error || !fs::is_directory(support, error)) return std::nullopt;
    const fs::path folder = platform::Paths::appSupportFolder();
    fs::create_directories(folder, error);  // a failure shows when the note is written
    return folder / crashNoteFileName;
}

std::string mainImageInfo() {
    struct Image {
        bool found = false;
        std::uint64_t header = 0;
        std::uint64_t slide = 0;
    } image;
    // The first object the loader reports is the main executable.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* out = static_cast<Image*>(data);
            out->found = true;
            out->slide = static_cast<std::uint64_t>(info->dlpi_addr);
            out->header = out->slide;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
                    // The header address is the slide plus the address of the segment mapped from
                    // file offset 0. With slide 0 and p_vaddr 0x400000 it is 0x400000; for a
                    // position-independent executable with p_vaddr 0 it equals the slide.
                    out->header = out->slide + info->dlpi_phdr[i].p_vaddr;
                    break;
                }
            // A non-zero return ends the iteration, so only the first object is looked at.
            return 1;
        },
        &image);
    if (!image.found) return {};
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    const std::string name = error || exe.empty() ? "?" : exe.string();
    return "\nimage: " + name + "\nload address: 0x" + hex(image.header) + " (slide 0x" + hex(image.slide) + ")";
}

void installAlternateSignalStack() {
    // Makes repeated calls on one thread harmless, since installation may run more than once.
    if (threadAlternateStack.memory) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is there
    // The symbolising writer needs more than the minimum.
    const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    // Recorded only after the kernel accepted the stack, so the destructor releases nothing that
    // was not installed.
    threadAlternateStack.memory = memory;
    threadAlternateStack.size = size;
}

// Joins the frames with line breaks between them and none after the last; a missing reason appears
// as "(nil)".
std::string exceptionNoteText(const std::string& name, const std::optional<std::string>& reason,
                              const std::string& userInfo, const std::vector<std::string>& callStack) {
    std::string text = "NATIVE EXCEPTION\nname: " + name + "\nreason: " + (reason ? *reason : "(nil)") +
                       "\nuserInfo: " + userInfo + "\ncall stack:\n";
    for (std::size_t i = 0; i < callStack.size(); ++i) {
        if (i > 0) text += '\n';
        text += callStack[i];
    }
    return text;
}

void handleUncaughtException(const std::string& name, const std::optional<std::string>& reason,
                             const std::string& userInfo, const std::vector<std::string>& callStack) {
    const std::string text = exceptionNoteText(name, reason, userInfo, callStack);
    if (crashNotePath[0] != '\0') {
        const int fd = ::open(crashNotePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            writeAll(fd, text.data(), text.size());
            ::close(fd);
            // Set only if the file could be opened; otherwise the following SIGABRT starts a new
            // note rather than appending to an older one.
            exceptionNoteWritten.store(true);
        }
    }
    // Directly: the abort that follows would lose a buffered line.
    VT_LOG("💥 CRASH (uncaught exception): " + name + " — " + reason.value_or(""));
}

bool installCrashHandlersOnly() {
    const auto note = crashNoteURL();
    if (!note) return false;
    // Both buffers are filled before the handlers go in, because a signal may arrive as soon as
    // they are.
    copyInto(crashNotePath, pathCapacity, note->string());
    copyInto(crashImageInfo, imageInfoCapacity, mainImageInfo());
    // The first backtrace loads the unwinder, which allocates: not in the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    installAlternateSignalStack();
    // An alternate stack belongs to a single thread, so the queue threads need this setup as well
    // as the calling one.
    platform::detail::setQueueThreadSetup(&installAlternateSignalStack);
    std::set_terminate(&terminateEntry);

    // Only the first call installs the handlers. A second would save our own handler as the
    // previous action and lose the real one.
    if (!installed.exchange(true)) {
        for (int signal : handledSignals) {
            struct sigaction action {};
            action.sa_handler = fatalSignalEntry;
            sigemptyset(&action.sa_mask);
            // Runs the handler on the alternate stack, without which a stack overflow would leave
            // it no room to run.
            action.sa_flags = SA_ONSTACK;
            ::sigaction(signal, &action, &previousActions[signal]);
        }
    }
    return true;
}

bool crashHandlersInstalled() {
    return installed.load();
}

void installCrashHandlers() {
    // Without a place for the note, no handlers are installed and no pending report is sent.
    if (!installCrashHandlersOnly()) return;
    sendPendingCrashReport();
}

}  // namespace vt
