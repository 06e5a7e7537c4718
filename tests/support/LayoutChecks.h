// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vt::test {

namespace layout_checks {

inline std::string describe(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += " \"" + w->objectName().toStdString() + "\"";
    if (const auto* label = qobject_cast<const QLabel*>(w)) name += " '" + label->text().left(40).toStdString() + "'";
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        name += " '" + button->text().left(40).toStdString() + "'";
    return name;
}

// The widgets a layout of `w` places (nested layouts included).
inline void managedWidgets(const QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) out.push_back(child);
        else if (const QLayout* inner = item->layout()) managedWidgets(inner, out);
    }
}

}  // namespace layout_checks

// What a person would see as broken among `root`'s visible widgets, by their own geometry: a
// one-line text wider than its box (the text's QFontMetrics advance against the contents
// rectangle; labels that elide on purpose and rich text are left out), a wrapped text taller
// than its box, a button narrower than its text needs, and visible siblings that a layout laid
// over each other. Empty when all is well.
inline std::vector<std::string> layoutProblems(const QWidget* root) {
    using namespace layout_checks;
    std::vector<std::string> problems;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(root));
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) && w != root) continue;
        if (w->isWindow() && w != root) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString text = label->text();
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            if (!text.isEmpty() && !rich && !w->inherits("vt::platform::ElidedLabel")) {
                const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
                if (label->wordWrap()) {
                    if (label->height() + 1 < label->heightForWidth(label->width()))
                        problems.push_back(describe(w) + ": wrapped text needs " +
                                           std::to_string(label->heightForWidth(label->width())) + " px, has " +
                                           std::to_string(label->height()));
                } else {
                    int needed = 0;
                    for (const QString& line : text.split(QLatin1Char('\n')))
                        needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
                    if (needed > room + 1)
                        problems.push_back(describe(w) + ": text needs " + std::to_string(needed) + " px, has " +
                                           std::to_string(room));
                }
            }
        }
        // Qt's own buttons draw their text inside their box; a custom one (a switch) may not.
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        if (button && w->metaObject()->className()[0] == 'Q') {
            const auto* tool = qobject_cast<const QToolButton*>(w);
            const bool iconOnly = tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull();
            if (!button->text().isEmpty() && !iconOnly) {
                const QString text = QString(button->text()).remove(QLatin1Char('&'));
                const int needed = button->fontMetrics().horizontalAdvance(text) +
                                   (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
                if (needed > button->contentsRect().width())
                    problems.push_back(describe(w) + ": text and icon need " + std::to_string(needed) + " px, has " +
                                       std::to_string(button->contentsRect().width()));
            }
        }
        if (const QLayout* layout = w->layout()) {
            std::vector<QWidget*> placed;
            managedWidgets(layout, placed);
            // Widgets a grid layout puts in one cell are layered on purpose (a placeholder over its list).
            const auto* grid = qobject_cast<const QGridLayout*>(layout);
            auto cellOf = [grid](QWidget* child) {
                int row = -1, column = -1, rows = 0, columns = 0;
                if (grid && grid->indexOf(child) >= 0) grid->getItemPosition(grid->indexOf(child), &row, &column, &rows, &columns);
                return std::pair{row, column};
            };
            for (std::size_t i = 0; i < placed.size(); ++i) {
                if (placed[i]->isHidden() || placed[i]->geometry().isEmpty()) continue;
                for (std::size_t j = i + 1; j < placed.size(); ++j) {
                    if (placed[j]->isHidden() || placed[j]->geometry().isEmpty()) continue;
                    if (grid && cellOf(placed[i]).first >= 0 && cellOf(placed[i]) == cellOf(placed[j])) continue;
                    if (placed[i]->geometry().intersects(placed[j]->geometry()))
                        problems.push_back(describe(placed[i]) + " overlaps " + describe(placed[j]));
                }
            }
        }
    }
    return problems;
}

// Saves `window` as <name>.png when VANTREL_SCREENSHOT_DIR names a folder, for a person to look at.
inline void saveScreenshot(QWidget* window, const std::string& name) {
    const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR");
    if (!folder) return;
    QDir().mkpath(QString::fromUtf8(folder));
    window->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

}  // namespace vt::test
