// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheStatePathModel.h"

#include "Panels/UI/LogPanelStyle.h"

#include <algorithm>

namespace vt {

// Holds the path list as packed text and turns each new list into small row changes for the view.
// setLines() packs the incoming paths, finds the rows shared at both ends and announces the middle
// as one removal and one insertion. data() makes strings and colours only for rows the view asks
// about.
CacheStatePathModel::CacheStatePathModel(QObject* parent)
    : QAbstractListModel(parent), font_(logpanel::monospaced(10)) {}

std::string_view CacheStatePathModel::Rows::row(std::size_t i) const {
    // With ends {3, 7}, row 0 is bytes 0 to 3 and row 1 starts at 3 with length 4. The index must
    // be below size().
    const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(start, ends[i] - start);
}

CacheStatePathModel::Rows CacheStatePathModel::spliced(const Rows& rows, std::size_t count, const Rows& rest,
                                                       std::size_t from) {
    Rows result;
    // The mark belongs to row 0 alone, so it is taken from whichever source supplies that row.
    result.firstIsCurrent = count > 0 ? rows.firstIsCurrent : from == 0 && rest.firstIsCurrent;
    result.ends.reserve(count + rest.size() - from);
    for (std::size_t i = 0; i < count; ++i) result.append(rows.row(i));
    for (std::size_t i = from; i < rest.size(); ++i) result.append(rest.row(i));
    return result;
}

void CacheStatePathModel::setLines(const std::string& currentPath, const std::vector<std::string>& queuedPaths) {
    Rows next;
    std::size_t length = currentPath.size();
    for (const auto& path : queuedPaths) length += path.size();
    next.text.reserve(length);
    next.ends.reserve(queuedPaths.size() + 1);
    if (!currentPath.empty()) {
        next.append(currentPath);
        next.firstIsCurrent = true;
    }
    for (const auto& path : queuedPaths) next.append(path);

    // Rows kept at both ends; only the middle changes.
    const std::size_t shorter = std::min(lines_.size(), next.size());
    std::size_t head = 0;
    while (head < shorter && lines_.sameRow(head, next, head)) ++head;
    // Limited to what the head left over, so no row counts twice. Going from X, X to X, X, X gives
    // head 2 and tail 0; without the limit, the subtraction below would wrap around.
    std::size_t tail = 0;
    while (tail < shorter - head && lines_.sameRow(lines_.size() - 1 - tail, next, next.size() - 1 - tail)) ++tail;
    // Going from current A, then B, C to current B, then C gives head 0 and tail 1: two rows
    // removed, one inserted. B counts as changed because it gained the mark.
    const std::size_t removed = lines_.size() - head - tail;
    const std::size_t inserted = next.size() - head - tail;
    if (removed == 0 && inserted == 0) return;

    if (removed) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        // The view may query between the two steps, so the model must really hold just the kept
        // rows here, not the final list.
        lines_ = spliced(lines_, head, lines_, head + removed);
        endRemoveRows();
    }
    if (inserted) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        lines_ = std::move(next);
        endInsertRows();
    } else {
        // The same rows, held without the spare room of the spliced copy.
        lines_ = std::move(next);
    }
}

int CacheStatePathModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant CacheStatePathModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(lines_.size())) return {};
    const auto row = std::size_t(index.row());
    const bool current = lines_.isCurrent(row);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const std::string_view text = lines_.row(row);
            const QString path = QString::fromUtf8(text.data(), qsizetype(text.size()));
            return current ? QString::fromUtf8("▶ ") + path : path;
        }
        case Qt::FontRole: return font_;
        case Qt::ForegroundRole: return current ? logpanel::orange() : logpanel::secondary();
        default: return {};
    }
}

}  // namespace vt
