/*
 * Draws and measures the cells of the tree list's view and turns clicks on a node's check box into
 * check changes. It reads node, column and option state from the tree list on each call. Painting
 * first offers the cell to the tree list's painter, whose handler may change the font and colours
 * or finish the cell itself; otherwise background, check box, image, text, grid lines and focus
 * frame follow in that order. Painting and mouse handling take the check box's place from the same
 * calculation, so the box reacts where it is drawn.
 */
#include "controls/TreeListDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ImageList.h"
#include "controls/TreeList.h"

namespace plat {

namespace {

// Pixels left free at both sides of a cell and after the check box and the image; measuring and
// painting both count on it.
constexpr int kPadding = 2;

QSize IndicatorSize(const QWidget *AWidget)
{
    const QStyle *style = AWidget->style();
    return {style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, AWidget),
            style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, AWidget)};
}

} // namespace

TreeListDelegate::TreeListDelegate(TreeList &AOwner) : QStyledItemDelegate(&AOwner), FOwner(AOwner) {}

// The tree column is the first section in visual order that is not hidden, so it changes when the
// user moves or hides columns. With logical order 2, 0, 1 on screen and 2 hidden, it is column 0.
bool TreeListDelegate::IsTreeColumn(int AColumn) const
{
    const QHeaderView *header = FOwner.header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            return logical == AColumn;
    }
    return false;
}

// An empty rectangle means the cell has no check box, which both callers test. The box is centred
// vertically: in a cell with top 10 and height 20, a box 14 high starts at 13.
QRect TreeListDelegate::CheckRect(const QRect &ACell, TreeListNode *ANode, int AColumn) const
{
    if (!ANode || !FOwner.CheckGroups() || !ANode->HasCheckbox() || !IsTreeColumn(AColumn))
        return QRect();
    const QSize size = IndicatorSize(&FOwner);
    return QRect(ACell.left() + kPadding, ACell.top() + (ACell.height() - size.height()) / 2, size.width(), size.height());
}

QSize TreeListDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    const QFontMetrics metrics(AOption.font);
    int height = metrics.height();
    int width = metrics.horizontalAdvance(AIndex.data().toString()) + 2 * kPadding;
    // Room for box and image is reserved in the tree column even if this node shows neither. Text
    // 50 wide, a box of 14 and an image of 16 give 54 + 16 + 18 = 88.
    if (IsTreeColumn(AIndex.column())) {
        const QSize indicator = IndicatorSize(&FOwner);
        if (FOwner.CheckGroups()) {
            height = std::max(height, indicator.height());
            width += indicator.width() + kPadding;
        }
        if (const ImageList *images = FOwner.Images()) {
            height = std::max(height, images->Height());
            width += images->Width() + kPadding;
        }
    }
    return {width, height + 2 * kPadding};
}

void TreeListDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    TreeListNode *node = FOwner.NodeOf(AIndex);
    if (!node || AIndex.column() >= FOwner.ColumnCount())
        return;
    TreeListColumn *column = FOwner.Columns(AIndex.column());
    const bool selected = AOption.state & QStyle::State_Selected;
    const bool active = AOption.state & QStyle::State_Active;
    const QPalette &palette = AOption.palette;
    const QPalette::ColorGroup group = !FOwner.isEnabled() ? QPalette::Disabled : active ? QPalette::Active : QPalette::Inactive;

    TreeListCellViewInfo info;
    info.Kind = ckData;
    info.Node = node;
    info.Column = column;
    info.VisibleRect = AOption.rect;
    info.Text = column->DisplayText(node);
    info.Font = AOption.font;
    info.Selected = selected;
    info.Focused = AOption.state & QStyle::State_HasFocus;
    info.BrushColor = selected ? palette.color(group, QPalette::Highlight) : palette.color(group, QPalette::Base);
    // Selection outranks the disabled look: a disabled node that is selected still gets the
    // highlighted text colour.
    info.TextColor = selected ? palette.color(group, QPalette::HighlightedText)
                     : node->Enabled() ? palette.color(group, QPalette::Text)
                                       : palette.color(QPalette::Disabled, QPalette::Text);

    // The save and restore keep the handler's painter settings out of the drawing below; what it
    // changes in the view info's text, font, colours and focus flag does carry over.
    APainter->save();
    bool done = false;
    FOwner.Painter().CustomDrawCell(*APainter, info, done);
    APainter->restore();
    if (done)
        return;

    APainter->save();
    APainter->fillRect(AOption.rect, info.BrushColor);
    // What is left for the text; box and image each move its left edge. From a cell at 0, content
    // starts at 2, after a box 14 wide at 18, and after an image 16 wide at 36.
    QRect content = AOption.rect.adjusted(kPadding, 0, -kPadding, 0);

    const QRect check = CheckRect(AOption.rect, node, AIndex.column());
    if (!check.isEmpty()) {
        QStyleOptionButton box;
        box.rect = check;
        box.state = node->CheckState() == cbsChecked   ? QStyle::State_On
                    : node->CheckState() == cbsGrayed ? QStyle::State_NoChange
                                                       : QStyle::State_Off;
        if (node->Enabled() && FOwner.isEnabled())
            box.state |= QStyle::State_Enabled;
        box.palette = palette;
        // The box stands on the row's colour, as its text does: its outline takes the text's colour.
        box.palette.setColor(QPalette::WindowText, info.TextColor);
        FOwner.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, APainter, &FOwner);
        // QRect's right() is the last pixel inside the rectangle, hence the extra 1.
        content.setLeft(check.right() + 1 + kPadding);
    }
    if (IsTreeColumn(AIndex.column())) {
        if (const ImageList *images = FOwner.Images()) {
            const int image = FOwner.NodeImageIndex(node);
            if (images->IsValidIndex(image)) {
                images->Draw(*APainter, content.left(), content.top() + (content.height() - images->Height()) / 2, image,
                             node->Enabled() && FOwner.isEnabled());
                content.setLeft(content.left() + images->Width() + kPadding);
            }
        }
    }

    APainter->setFont(info.Font);
    APainter->setPen(info.TextColor);
    const bool ellipsis = column->Properties() && column->Properties()->EndEllipsis;
    // Measured with the font the handler may have changed. In a narrow column box and image can
    // push the content width below 0, so it is clamped.
    const QString text =
        ellipsis ? QFontMetrics(info.Font).elidedText(info.Text, Qt::ElideRight, std::max(0, content.width())) : info.Text;
    APainter->setClipRect(content);
    APainter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // Grid lines and focus frame lie on the cell's edges, outside the text's clip, so clipping
    // must end first.
    APainter->setClipping(false);

    const GridLines lines = FOwner.GetGridLines();
    if (lines != tlglNone) {
        APainter->setPen(palette.color(group, QPalette::Mid));
        if (lines == tlglHorz || lines == tlglBoth)
            APainter->drawLine(AOption.rect.bottomLeft(), AOption.rect.bottomRight());
        if (lines == tlglVert || lines == tlglBoth)
            APainter->drawLine(AOption.rect.topRight(), AOption.rect.bottomRight());
    }
    if (info.Focused && FOwner.ShowFocusRect()) {
        QStyleOptionFocusRect focus;
        focus.rect = AOption.rect.adjusted(0, 0, -1, -1);
        focus.state = AOption.state;
        focus.backgroundColor = info.BrushColor;
        FOwner.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, APainter, &FOwner);
    }
    APainter->restore();
}

bool TreeListDelegate::editorEvent(QEvent *AEvent, QAbstractItemModel *, const QStyleOptionViewItem &AOption,
                                   const QModelIndex &AIndex)
{
    // Presses go on to the view's own handling. A double-click inside the box is consumed without
    // a toggle, since only the button's release toggles.
    if (AEvent->type() != QEvent::MouseButtonRelease && AEvent->type() != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    TreeListNode *node = FOwner.NodeOf(AIndex);
    const QRect check = CheckRect(AOption.rect, node, AIndex.column());
    if (mouse->button() != Qt::LeftButton || check.isEmpty() || !check.contains(mouse->position().toPoint()))
        return false;
    if (AEvent->type() == QEvent::MouseButtonRelease)
        FOwner.ToggleCheckByUser(node);
    return true;
}

} // namespace plat
