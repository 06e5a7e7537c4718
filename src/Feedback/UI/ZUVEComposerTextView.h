// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

class QMimeData;

namespace vt {

// The file extensions (lower case) that the composer takes as attachments from a paste or
// a drop.
inline constexpr std::array<std::string_view, 22> composerFileExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "svg", "tiff", "tif", "heic", "heif", "bmp",
    "ico", "psd", "jp2", "pdf", "eps", "ai", "sketch", "indd", "afdesign", "cdr", "zip"};

// The local files listed in `data` whose extension, lower-cased, is one of the above, in
// their listed order.
std::vector<std::filesystem::path> readComposerFileURLs(const QMimeData& data);

// The feedback palette's message box: plain text; Return sends and Shift+Return breaks the
// line; Ctrl+Return presses Send; a paste or drop of accepted files hands them over as files,
// any other paste first offers the clipboard's images and only then pastes text.
class ZUVEComposerTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ZUVEComposerTextView(QWidget* parent = nullptr);

    std::function<void(const std::vector<std::filesystem::path>&)> onFiles;
    std::function<void()> onSend;
    // True when it took something from the clipboard.
    std::function<bool()> onPasteImages;
    // Ctrl+Return: the Send button, when it is enabled.
    std::function<void()> onCommandReturn;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool dropping_ = false;
};

}  // namespace vt
