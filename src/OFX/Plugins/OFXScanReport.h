// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The readable report of a scan, shown by the Settings window: one block per bundle that
// failed and per image-effect plug-in met, each line in its fixed form.
class OFXScanReport {
public:
    void loaderFailure(std::string_view bundleName, std::string_view loaderError);
    void missingSymbols(std::string_view bundleName);
    void pluginHeading(std::string_view identifier, int major, int minor);
    void loadFailed(int status);
    void describeFailed(int status);
    // The label line; the grouping follows a dash only when it is not empty.
    void label(std::string_view label, std::string_view grouping);
    void contexts(std::string_view joinedContexts);
    void describeInContextFailed(int status);
    void clipsAndParameters(int clips, int parameters);
    // The label follows a dash only when it is not empty.
    void parameter(std::string_view name, std::string_view type, std::string_view label);
    void duplicate();
    void endOfPlugin();
    void append(std::string_view text) { text_ += text; }

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace vt
