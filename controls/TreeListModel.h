#pragma once

// The item model of a tree list: rows are the node tree's nodes (hidden ones included; the
// view hides them), columns the tree list's columns. It holds no state of its own.

#include <functional>

#include <QAbstractItemModel>

namespace plat {

class TreeList;
class TreeListNode;

class TreeListModel : public QAbstractItemModel {
public:
    explicit TreeListModel(TreeList &AOwner);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    bool hasChildren(const QModelIndex &AParent = QModelIndex()) const override;

    QModelIndex IndexOf(const TreeListNode *ANode, int AColumn = 0) const;
    TreeListNode *NodeOf(const QModelIndex &AIndex) const;

    void BeginInsert(TreeListNode *AParent, int AIndex);
    void EndInsert() { endInsertRows(); }
    void BeginRemove(TreeListNode *AParent, int AIndex);
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // Runs AReorder, which changes the order of children, and moves the view's persistent
    // indexes along with their nodes, also when AReorder throws.
    void Reorder(const std::function<void()> &AReorder);
    void RowChanged(TreeListNode *ANode);
    void HeaderChanged();

private:
    TreeList &FOwner;
};

} // namespace plat
