// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>

#include <cstdint>
#include <string>
#include <string_view>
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
    // The rows as one block of UTF-8 text and where each row ends: ten thousand queued paths
    // in two allocations, turned into QStrings only for the rows drawn.
    struct Rows {
        std::string text;
        std::vector<std::uint32_t> ends;
        bool firstIsCurrent = false;

        std::size_t size() const { return ends.size(); }
        std::string_view row(std::size_t i) const;
        bool isCurrent(std::size_t i) const { return i == 0 && firstIsCurrent; }
        bool sameRow(std::size_t i, const Rows& other, std::size_t j) const {
            return isCurrent(i) == other.isCurrent(j) && row(i) == other.row(j);
        }
        void append(std::string_view line) {
            text.append(line);
            ends.push_back(static_cast<std::uint32_t>(text.size()));
        }
    };
    // The first `count` rows followed by the rows of `rest` from `from` on.
    static Rows spliced(const Rows& rows, std::size_t count, const Rows& rest, std::size_t from);

    Rows lines_;
    QFont font_;
};

}  // namespace vt
