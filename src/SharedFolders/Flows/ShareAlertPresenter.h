// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vt {

// A modal alert of the sharing flows. Every text in it is plain text: folder and people
// names come from other users and are never read as markup.
struct ShareAlert {
    enum class Style { informational, warning };

    Style style = Style::warning;
    std::string title;
    std::string message;
    // In the order added; the first is the default button.
    std::vector<std::string> buttons;

    bool operator==(const ShareAlert&) const = default;
};

// The alerts, the beep and the clipboard of the sharing flows; the views install the Qt one
// and tests answer with their own. Called on the main thread only.
class ShareAlertPresenter {
public:
    virtual ~ShareAlertPresenter() = default;
    // Runs the alert application-modally; the index of the button pressed.
    virtual std::size_t runModal(const ShareAlert& alert) = 0;
    virtual void beep() = 0;
    // Replaces the clipboard's content with the plain text.
    virtual void copyText(const std::string& text) = 0;

    // The process-wide presenter; until one is installed, alerts answer the first button and
    // nothing is shown.
    static std::shared_ptr<ShareAlertPresenter> current();
    static void install(std::shared_ptr<ShareAlertPresenter> presenter);
};

// Runs the alert on the main thread: at once when already there, otherwise synchronously
// through the main queue, so the calling thread waits for the answer.
std::size_t runShareAlertOnMain(const ShareAlert& alert);

}  // namespace vt
