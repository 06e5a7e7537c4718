// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/MenuText.h"

namespace vt {

// Doubles ampersands in menu titles; the std::string form reads its bytes as UTF-8 and forwards to
// the QString one.
QString menuItemText(const std::string& title) { return menuItemText(QString::fromStdString(title)); }

QString menuItemText(const QString& title) {
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace vt
