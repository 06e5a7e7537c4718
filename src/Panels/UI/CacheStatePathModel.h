// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>

#include <string>
#include <vector>

namespace vt {

// The cache state tab's path list: the image being processed ("▶ " first, orange), then every
// queued path. A list view draws only the rows in sight, so ten thousand queued paths cost
// what twenty do. A new list replaces the old one by the smallest run of removed and inserted
// rows, so the usual change (the head done, a few added at the end) keeps the scroll place.
class CacheStatePathModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CacheStatePathModel(QObject* parent = nullptr);

    void setLines(const std::string& currentPath, const std::vector<std::string>& queuedPaths);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // UTF-8 text, made into a QString only for the rows drawn: half the bytes of ten
    // thousand UTF-16 copies.
    struct Line {
        std::string path;
        bool current = false;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines_;
    QFont font_;
};

}  // namespace vt
