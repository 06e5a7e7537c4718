// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/PlainTextToolTip.h"

namespace vt::platform {

// Escapes the text into a paragraph that keeps its spaces and line breaks; empty text stays empty
// instead of becoming bare markup.
QString plainTextToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<qt><p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p></qt>");
}

}  // namespace vt::platform
