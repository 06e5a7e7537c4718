// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/UI/XMPDataWindowView.h"

#include "Metadata/Inspector/XMPDataText.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vt {

namespace {

// The standard spacing around grouped content.
constexpr int kPadding = 16;

QFont scaledFont(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels; such a font keeps its size and only its
    // weight changes.
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

}  // namespace

XMPDataWindowView::XMPDataWindowView(std::filesystem::path imageURL, QWidget* parent)
    : QWidget(parent), imageURL_(std::move(imageURL)) {
    // Stacks header, divider and body without gaps or margins, so the divider runs the full width;
    // the padding sits inside the header and the body.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setBackgroundRole(QPalette::Window);
    // A plain child widget does not paint its background role unless this is on.
    header->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    title_ = new QLabel(tr("XMP Metadata"), header);
    title_->setObjectName("xmpTitle");
    // The factors are ratios to a 13-point base: at 13 points the title gets 17 and the file name
    // 10, and other base sizes scale alike.
    title_->setFont(scaledFont(font(), 17.0 / 13.0, QFont::DemiBold));
    // Reads the member, because the parameter of nearly the same name has been moved from.
    fileName_ = new QLabel(QString::fromStdString(imageURL_.filename().string()), header);
    fileName_->setObjectName("xmpFileName");
    fileName_->setFont(scaledFont(font(), 10.0 / 13.0, QFont::Normal));
    fileName_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(fileName_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    editor_ = new QPlainTextEdit(body);
    editor_->setObjectName("xmpText");
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines wrap at the editor's width, which is why the horizontal scroll bar can stay off.
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    bodyLayout->addWidget(editor_);
    // The stretch factor gives the body all spare height when the window grows.
    column->addWidget(body, 1);

    // Must come after editor_ is created, since it writes into it.
    rebuild();
}

std::string XMPDataWindowView::xmpText() const {
    // Asks for the text anew on each call; it is not what the editor holds, so typed changes do
    // not show up here.
    return xmpDataText(imageURL_);
}

std::optional<std::string> XMPDataWindowView::embeddedXMP(const std::filesystem::path& imageURL) {
    return embeddedXMPText(imageURL);
}

void XMPDataWindowView::rebuild() {
    // setPlainText also clears the editor's undo history, so dropped typing cannot be brought
    // back.
    editor_->setPlainText(QString::fromStdString(xmpText()));
}

}  // namespace vt
