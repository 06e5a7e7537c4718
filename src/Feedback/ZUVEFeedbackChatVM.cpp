// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZUVEFeedbackChatVM.h"

#include "Feedback/AttachmentFiles.h"
#include "Feedback/AttachmentImageReader.h"
#include "Feedback/AttachmentTypes.h"
#include "Feedback/DroppedURLDownload.h"
#include "Feedback/EncodeImageToFit.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Turns pastes, drops, downloads and files into entries of the pending list, and leaves a notice
// about what was refused or altered. Dropped items are handed to the main queue one by one and end
// in addArtwork, addFiles or addPastedImages, or in a download that is written to a temporary file
// and then goes through addFiles. Those three adders compare the count with the limit before they
// append, so the list cannot outgrow it here. Work that finishes later holds a weak reference to
// alive_ and does nothing once the model is gone.
const std::string kLimitWords = "Only " + std::to_string(maxAttachmentsPerMessage) + " attachments per message — ";

std::string quoted(const std::string& name) {
    return "“" + name + "”";
}

// The separator goes only between parts, so an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// A folder only this user can enter, removed with its content when it goes out of scope.
class PrivateTemporaryFolder {
public:
    // path_ stays empty when there is no temporary directory or mkdtemp fails, so path() must be
    // tested before use. mkdtemp fills in the X's in place, hence the mutable string that is
    // copied to path_ only afterwards.
    PrivateTemporaryFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "vt-feedback-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data())) path_ = pattern;  // mkdtemp makes it 0700
    }
    // The error_code form of remove_all keeps a filesystem failure from throwing out of the
    // destructor.
    ~PrivateTemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder while the other object still uses it.
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// O_EXCL makes the open fail when the name exists, so no existing file is overwritten. After a
// failed write the partial file stays behind; the caller's temporary folder takes it away.
bool writeNewFile(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // offset 4096 with 5904 left. An interrupted call is repeated; another error or a zero result
    // ends the loop and shows up as a short count.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // close can report a write error that surfaced late, so its result counts as well.
    const bool closed = ::close(fd) == 0;
    return closed && written == bytes.size();
}

}  // namespace

ZUVEFeedbackChatVM::ZUVEFeedbackChatVM() : ZUVEFeedbackChatVM(Services{}) {}
ZUVEFeedbackChatVM::~ZUVEFeedbackChatVM() = default;

// Allocated once and never deleted, so the model outlives static destruction at program exit.
ZUVEFeedbackChatVM& ZUVEFeedbackChatVM::shared() {
    static auto* model = new ZUVEFeedbackChatVM();
    return *model;
}

// An empty list clears the notice, so text from an earlier add does not linger.
void ZUVEFeedbackChatVM::setNotices(const std::vector<std::string>& notices) {
    attachNotice_.set(notices.empty() ? std::nullopt : std::optional<std::string>(joined(notices, "\n")));
}

// One file can yield several attachments and is added whole or not at all. With 5 pending, a file
// that needs 2 is refused (7 > 6), yet the loop goes on because a later file may need only 1. A
// full list ends the loop with a single notice that names just the first file left out.
void ZUVEFeedbackChatVM::addFiles(const std::vector<fs::path>& files) {
    std::vector<std::string> notices;
    for (const fs::path& file : files) {
        const std::string name = platform::lastPathComponent(file);
        const std::size_t count = pending_->size();
        if (count >= maxAttachmentsPerMessage) {
            notices.push_back(kLimitWords + quoted(name) + " was not added.");
            break;
        }
        auto made = makeFileAttachments(file);
        if (!made) {
            notices.push_back(quoted(name) + ": " + made.error().description + ".");
            continue;
        }
        std::vector<ZUVEFeedbackAttachment>& list = *made;
        if (count + list.size() > maxAttachmentsPerMessage) {
            notices.push_back(quoted(name) + " needs " + std::to_string(list.size()) + " attachment slots and only " +
                              std::to_string(maxAttachmentsPerMessage - count) +
                              " are left — send it in a separate message.");
            continue;
        }
        // Notes are copied out before the attachments are moved into pending_, after which list
        // holds only moved-from objects.
        std::vector<std::string> notes;
        for (const auto& attachment : list)
            if (attachment.note) notes.push_back(*attachment.note);
        pending_.modify([&](auto& pending) {
            for (auto& attachment : list) pending.push_back(std::move(attachment));
        });
        if (!notes.empty()) notices.push_back(quoted(name) + ": " + joined(notes, "; ") + ".");
    }
    setNotices(notices);
}

bool ZUVEFeedbackChatVM::addPastedImages(const std::vector<AttachmentImage>& images) {
    const std::size_t before = pending_->size();
    std::vector<std::string> notices;
    for (const AttachmentImage& image : images) {
        if (pending_->size() >= maxAttachmentsPerMessage) {
            notices.push_back(kLimitWords + "extra images were not added.");
            break;
        }
        // An image that fails to encode takes no slot, and the remaining images are still tried.
        auto fit = encodeImageToFit(image);
        if (!fit) {
            notices.push_back("A pasted image could not be encoded.");
            continue;
        }
        ZUVEFeedbackAttachment attachment;
        // The number is the slot the image will take: with 2 pending it becomes screenshot-3. The
        // suffix must be chosen before fit->mime is moved away below.
        attachment.name = "screenshot-" + std::to_string(pending_->size() + 1) +
                          (fit->mime == "image/jpeg" ? ".jpg" : ".png");
        attachment.mime = std::move(fit->mime);
        attachment.data = Bytes(fit->bytes.begin(), fit->bytes.end());
        attachment.note = std::move(fit->note);
        attachment.preview = attachmentPreview(image);
        pending_.modify([&](auto& pending) { pending.push_back(std::move(attachment)); });
    }
    setNotices(notices);
    return pending_->size() > before;
}

// Empty artwork returns false and leaves the notice alone, while the other refusals are explained
// in it. The bytes are stored as they came, not shrunk to fit, so their size is checked here.
bool ZUVEFeedbackChatVM::addArtwork(std::string_view svg, const std::string& name) {
    if (svg.empty()) return false;
    if (pending_->size() >= maxAttachmentsPerMessage) {
        attachNotice_.set(kLimitWords + "the dropped artwork was not added.");
        return false;
    }
    if (svg.size() > attachmentByteLimit) {
        // Integer division: 5242880 / 1000 / 1000 gives 5, so the text says "over 5 MB".
        attachNotice_.set("That piece of artwork is too large to attach (over " +
                          std::to_string(attachmentByteLimit / 1000 / 1000) + " MB).");
        return false;
    }
    ZUVEFeedbackAttachment attachment;
    attachment.name = name;
    attachment.mime = "image/svg+xml";
    attachment.data = Bytes(svg.begin(), svg.end());
    attachment.preview = attachmentPreview(openAttachmentImage(svg));
    pending_.modify([&](auto& pending) { pending.push_back(std::move(attachment)); });
    attachNotice_.set(std::nullopt);
    return true;
}

bool ZUVEFeedbackChatVM::pasteImages(const FeedbackPasteboard& pasteboard) {
    const std::size_t before = pending_->size();
    // Artwork comes first and the bitmaps are tried only if it added nothing, so a clipboard that
    // holds both forms of a selection does not yield two attachments.
    if (const auto svg = svgDataFromPasteboard(pasteboard)) {
        addArtwork(*svg, "selection-" + std::to_string(pending_->size() + 1) + ".svg");
        if (pending_->size() > before) return true;
    }
    std::vector<AttachmentImage> images = pasteboard.images;
    // Raw data is opened only when the pasteboard has no ready images; TIFF is the fallback for a
    // PNG that is absent or does not open.
    if (images.empty()) {
        std::optional<AttachmentImage> single;
        if (pasteboard.pngData) single = openAttachmentImage(*pasteboard.pngData);
        if (!single && pasteboard.tiffData) single = openAttachmentImage(*pasteboard.tiffData);
        if (single) images.push_back(std::move(*single));
    }
    addPastedImages(images);
    return pending_->size() > before;
}

// The result says that a kind was recognised, not that something was added: empty artwork or an
// ftp address also returns true. The limit is checked when each queued addition runs, not here.
bool ZUVEFeedbackChatVM::acceptDroppedItems(std::vector<FeedbackDroppedItem> items) {
    bool taken = false;
    const std::weak_ptr<const bool> alive = alive_;
    for (FeedbackDroppedItem& item : items) {
        if (item.svgData) {
            taken = true;
            if (item.svgData->empty()) continue;
            platform::onMain([this, alive, svg = std::move(*item.svgData)] {
                if (alive.expired()) return;
                addArtwork(svg, "selection-" + std::to_string(pending_->size() + 1) + ".svg");
            });
        } else if (item.file) {
            taken = true;
            platform::onMain([this, alive, file = std::move(*item.file)] {
                if (!alive.expired()) addFiles({file});
            });
        } else if (item.image) {
            taken = true;
            platform::onMain([this, alive, image = std::move(*item.image)] {
                if (!alive.expired()) addPastedImages({image});
            });
        } else if (item.webAddress) {
            taken = true;
            const std::string& address = *item.webAddress;
            const std::string scheme = address.substr(0, address.find(':'));
            std::string lower;
            for (char c : scheme) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
            // Without a colon, substr returns the whole text and a bare "http" would pass the
            // scheme test, so the colon is checked too. "HTTPS:" passes because the scheme was
            // lower-cased.
            if (address.find(':') != std::string::npos && (lower == "http" || lower == "https"))
                downloadDroppedURL(address);
        }
    }
    return taken;
}

void ZUVEFeedbackChatVM::downloadDroppedURL(const std::string& address) {
    // The vt:: prefix picks the free function; the plain name would find this method and not the
    // downloader.
    vt::downloadDroppedURL(address, [this, alive = std::weak_ptr<const bool>(alive_)](
                                        std::string name, std::optional<std::string> mime, std::string bytes) {
        if (!alive.expired()) addDownloadedFile(name, mime, bytes);
    });
}

void ZUVEFeedbackChatVM::addDownloadedFile(const std::string& name, const std::optional<std::string>& mime,
                                           std::string_view bytes) {
    if (bytes.empty()) return;
    // Only the last path component is kept, so a name with directories in it cannot point outside
    // the temporary folder. Names that cannot serve as a file name become "dropped-file".
    std::string fileName = platform::lastPathComponent(fs::path(name));
    if (fileName.empty() || fileName == "/" || fileName == "." || fileName == "..") fileName = "dropped-file";
    if (fileName.find('.') == std::string::npos)
        if (const auto ext = fileExtensionForMimeType(mime)) fileName += "." + *ext;
    // A folder of its own, not the shared temporary folder: nobody else can swap the file
    // between writing and reading, and it goes as soon as the file has been read.
    PrivateTemporaryFolder folder;
    // Without a private folder the download is dropped and the notice stays as it was; a failed
    // write below ends the same way.
    if (folder.path().empty()) return;
    const fs::path file = folder.path() / (UUID::random().string() + "-" + fileName);
    if (!writeNewFile(file, bytes)) return;
    addFiles({file});
}

// The sign is tested before the cast, which would turn -1 into a huge unsigned number.
void ZUVEFeedbackChatVM::removeAttachment(std::ptrdiff_t index) {
    if (index < 0 || std::size_t(index) >= pending_->size()) return;
    pending_.modify([&](auto& pending) { pending.erase(pending.begin() + index); });
}

}  // namespace vt
