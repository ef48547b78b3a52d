#pragma once

// Paints a tree list's data cells: each cell goes through the tree list's painter (its
// custom-draw dispatch) first; unless that painted it, the delegate draws the check box
// (greyed for a disabled node), the image from the tree list's image list, the text in the
// cell's font (bold from a custom draw) with an ellipsis where the column asks, and the grid
// lines. A click on a check box toggles it.

#include <QStyledItemDelegate>

namespace plat {

class TreeList;
class TreeListNode;

class TreeListDelegate : public QStyledItemDelegate {
public:
    explicit TreeListDelegate(TreeList &AOwner);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override;

    // The check box's rectangle in a cell of the tree column; empty when the node shows none.
    QRect CheckRect(const QRect &ACell, TreeListNode *ANode, int AColumn) const;

private:
    // The column that carries the check box and the image: the first one shown.
    bool IsTreeColumn(int AColumn) const;

    TreeList &FOwner;
};

} // namespace plat
