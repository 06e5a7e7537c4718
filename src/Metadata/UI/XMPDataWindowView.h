// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace vt {

// The raw XMP of one image: a header with "XMP Metadata" and the file name, a divider, and
// the text in a monospaced editor. The text is read from disk whenever the view is built;
// edits in the editor are never kept.
class XMPDataWindowView : public QWidget {
    Q_OBJECT
public:
    explicit XMPDataWindowView(std::filesystem::path imageURL, QWidget* parent = nullptr);

    const std::filesystem::path& imageURL() const { return imageURL_; }

    // The text shown (sidecar, else embedded XMP, else the notice).
    std::string xmpText() const;
    static std::optional<std::string> embeddedXMP(const std::filesystem::path& imageURL);

    // Reads the text again and shows it, dropping whatever was typed.
    void rebuild();

    QPlainTextEdit* textEditor() const { return editor_; }

private:
    std::filesystem::path imageURL_;
    QLabel* title_ = nullptr;
    QLabel* fileName_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
};

}  // namespace vt
