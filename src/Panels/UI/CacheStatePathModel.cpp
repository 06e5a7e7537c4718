// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheStatePathModel.h"

#include "Panels/UI/LogPanelStyle.h"

#include <algorithm>

namespace vt {

CacheStatePathModel::CacheStatePathModel(QObject* parent)
    : QAbstractListModel(parent), font_(logpanel::monospaced(10)) {}

void CacheStatePathModel::setLines(const std::string& currentPath, const std::vector<std::string>& queuedPaths) {
    std::vector<Line> next;
    next.reserve(queuedPaths.size() + 1);
    if (!currentPath.empty()) next.push_back({currentPath, true});
    for (const auto& path : queuedPaths) next.push_back({path, false});

    // Rows kept at both ends; only the middle changes.
    const std::size_t shorter = std::min(lines_.size(), next.size());
    std::size_t head = 0;
    while (head < shorter && lines_[head] == next[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && lines_[lines_.size() - 1 - tail] == next[next.size() - 1 - tail]) ++tail;
    const std::size_t removed = lines_.size() - head - tail;
    const std::size_t inserted = next.size() - head - tail;
    if (removed == 0 && inserted == 0) return;

    if (removed) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        lines_.erase(lines_.begin() + std::ptrdiff_t(head), lines_.begin() + std::ptrdiff_t(head + removed));
        endRemoveRows();
    }
    if (inserted) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        lines_.insert(lines_.begin() + std::ptrdiff_t(head), std::make_move_iterator(next.begin() + std::ptrdiff_t(head)),
                      std::make_move_iterator(next.begin() + std::ptrdiff_t(head + inserted)));
        endInsertRows();
    }
}

int CacheStatePathModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant CacheStatePathModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(lines_.size())) return {};
    const Line& line = lines_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const QString path = QString::fromStdString(line.path);
            return line.current ? QString::fromUtf8("▶ ") + path : path;
        }
        case Qt::FontRole: return font_;
        case Qt::ForegroundRole: return line.current ? logpanel::orange() : logpanel::secondary();
        default: return {};
    }
}

}  // namespace vt
