// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/DropZone/FolderDropZone.h"

#include <QWidget>

#include <string>

namespace vt {

// The modal warning of a copy that failed: "Copy Failed", "Could not copy file: " + why.
void showCopyFailedAlert(QWidget* parent, const std::string& description);

// An invisible square over one folder tile that lights up (blue outline, faint blue fill)
// while a file drag hovers over it and copies the first dropped image file into its folder.
class FolderDropZoneView : public QWidget {
    Q_OBJECT
public:
    FolderDropZoneView(FolderDropZone zone, QWidget* parent = nullptr);

    const FolderDropZone& zone() const { return zone_; }

    static constexpr double kCornerRadius = 8;
    static constexpr double kOutlineWidth = 4;
    static constexpr double kFillOpacity = 0.2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    FolderDropZone zone_;
};

}  // namespace vt
