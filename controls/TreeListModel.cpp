/*
 * Derives every answer a Qt view asks for from the live node tree on each call, so there is no
 * cache to keep in step. An index carries its node's address as its internal pointer; IndexOf puts
 * it there and NodeOf takes it out. Changes to the tree must be announced: an insert or removal
 * sits between its Begin and End calls, a sort runs inside Reorder, and new cell contents go
 * through RowChanged.
 */
#include "controls/TreeListModel.h"

#include "controls/TreeList.h"

namespace plat {

TreeListModel::TreeListModel(TreeList &AOwner) : QAbstractItemModel(&AOwner), FOwner(AOwner) {}

// An invalid parent stands for the root, which has no index of its own. Only column 0 has
// children, as Qt's tree views expect.
QModelIndex TreeListModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    TreeListNode *parent = AParent.isValid() ? NodeOf(AParent) : FOwner.Root();
    if (!parent || AColumn < 0 || AColumn >= columnCount() || (AParent.isValid() && AParent.column() != 0))
        return QModelIndex();
    TreeListNode *node = parent->Items(ARow);
    return node ? createIndex(ARow, AColumn, node) : QModelIndex();
}

QModelIndex TreeListModel::parent(const QModelIndex &AIndex) const
{
    TreeListNode *node = NodeOf(AIndex);
    // Children of the root report no parent, matching IndexOf, which gives the root an invalid
    // index.
    if (!node || !node->Parent() || node->Parent()->IsRoot())
        return QModelIndex();
    return IndexOf(node->Parent());
}

int TreeListModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.isValid() && AParent.column() != 0)
        return 0;
    TreeListNode *parent = AParent.isValid() ? NodeOf(AParent) : FOwner.Root();
    return parent ? parent->Count() : 0;
}

int TreeListModel::columnCount(const QModelIndex &) const { return FOwner.ColumnCount(); }

bool TreeListModel::hasChildren(const QModelIndex &AParent) const { return rowCount(AParent) > 0; }

QVariant TreeListModel::data(const QModelIndex &AIndex, int ARole) const
{
    TreeListNode *node = NodeOf(AIndex);
    if (!node || AIndex.column() >= FOwner.ColumnCount())
        return QVariant();
    if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole)
        return FOwner.Columns(AIndex.column())->DisplayText(node);
    return QVariant();
}

QVariant TreeListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= FOwner.ColumnCount())
        return QVariant();
    return FOwner.Columns(ASection)->Caption();
}

Qt::ItemFlags TreeListModel::flags(const QModelIndex &AIndex) const
{
    // Disabled nodes stay enabled items: they are drawn greyed and keep their check state, but
    // may still be focused and selected.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QModelIndex TreeListModel::IndexOf(const TreeListNode *ANode, int AColumn) const
{
    if (!ANode || ANode->IsRoot())
        return QModelIndex();
    return createIndex(ANode->Index(), AColumn, const_cast<TreeListNode *>(ANode));
}

TreeListNode *TreeListModel::NodeOf(const QModelIndex &AIndex) const
{
    // The model check keeps an index of another model from having its pointer read as a node.
    return AIndex.isValid() && AIndex.model() == this ? static_cast<TreeListNode *>(AIndex.internalPointer()) : nullptr;
}

// Call before the node goes in; AIndex is the row it will get. First and last row are equal
// because nodes are announced singly.
void TreeListModel::BeginInsert(TreeListNode *AParent, int AIndex) { beginInsertRows(IndexOf(AParent), AIndex, AIndex); }

void TreeListModel::BeginRemove(TreeListNode *AParent, int AIndex) { beginRemoveRows(IndexOf(AParent), AIndex, AIndex); }

void TreeListModel::Reorder(const std::function<void()> &AReorder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken before the order changes. Afterwards IndexOf asks each node for its new row, so a node
    // moving from row 2 to row 0 turns index (2, 1) into (0, 1). AReorder must not free nodes, as
    // their pointers are read again here.
    const QModelIndexList before = persistentIndexList();
    auto after = [&] {
        QModelIndexList moved;
        moved.reserve(before.size());
        for (const QModelIndex &index : before)
            moved << IndexOf(NodeOf(index), index.column());
        changePersistentIndexList(before, moved);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    };
    try {
        AReorder();
    } catch (...) {
        after();
        throw;
    }
    after();
}

void TreeListModel::RowChanged(TreeListNode *ANode)
{
    // Without columns the last cell would be column -1.
    if (!ANode || ANode->IsRoot() || columnCount() == 0)
        return;
    emit dataChanged(IndexOf(ANode, 0), IndexOf(ANode, columnCount() - 1));
}

void TreeListModel::HeaderChanged()
{
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace plat
