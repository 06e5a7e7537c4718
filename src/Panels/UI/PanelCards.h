// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace vt::logpanel {

// A rounded card drawn behind a column of content (the file cards and section cards of the
// EXIF and XMP data tabs).
class Card : public QWidget {
    Q_OBJECT
public:
    Card(QColor fill, double radius, int padding, int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
    QVBoxLayout* column_;
};

// A column in a vertical scroll area whose content keeps the pane's width.
class ScrollColumn : public QWidget {
    Q_OBJECT
public:
    ScrollColumn(int padding, int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    // Removes every block (deleted later, so a click handler may call it).
    void clear();

private:
    QVBoxLayout* column_;
};

// A "▸ label" button that folds and unfolds.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    Disclosure(const QString& label, bool expanded, QWidget* content, QWidget* parent = nullptr);
    bool expanded() const { return expanded_; }
signals:
    void toggled(bool expanded);

private:
    bool expanded_;
};

void clearLayout(QLayout* layout);

}  // namespace vt::logpanel
