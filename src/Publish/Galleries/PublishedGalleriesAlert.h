// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One alert of the Published Galleries window, in plain form. Titles and messages carry
// gallery titles and links that may come from another machine: presenters show them as
// plain text.
struct PublishedGalleriesAlert {
    enum class Style { informational, warning };
    struct Button {
        std::string title;
        bool destructive = false;
        bool returnKey = false;  // this button, not the first, answers the Return key
        bool operator==(const Button&) const = default;
    };
    // A one-line text field under the message (the invitation's address).
    struct TextField {
        int width = 260;
        int height = 24;
        std::string placeholder;
        bool operator==(const TextField&) const = default;
    };

    Style style = Style::informational;
    std::string title;
    std::string message;
    std::vector<Button> buttons;
    std::optional<TextField> textField;
};

// The window an alert may attach to as a sheet.
class PublishedGalleriesAlertWindow {
public:
    virtual ~PublishedGalleriesAlertWindow() = default;
    virtual bool isVisible() const = 0;
};

// Runs the model's alerts: as a sheet on `sheetWindow` when one is given, else
// application-modal. The answer (the chosen button's index, in the order the buttons were
// added, and the text field's text) is delivered on the main thread, at most once.
class PublishedGalleriesAlertPresenter {
public:
    using Answer = std::function<void(std::size_t button, const std::string& fieldText)>;
    virtual ~PublishedGalleriesAlertPresenter() = default;
    virtual void present(const PublishedGalleriesAlert& alert, PublishedGalleriesAlertWindow* sheetWindow,
                         Answer answer) = 0;
};

}  // namespace vt
