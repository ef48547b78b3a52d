#pragma once

// Our tree list in place of the component suite's: a node tree that holds all state (data
// object, texts per column, check state and check groups, enabled, visible, expanded,
// selected, focused, image), columns in bands, the selection in selection order, an update
// bracket, sorting, finding and walking. The control is a QTreeView over a model of that node
// tree; a delegate paints the cells through the tree list's painter, and keys reach the view
// through its controller. Everything but painting can be driven and checked on the nodes.

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include "foundation/System.h"

class QMenu;

namespace plat {

class ImageList;
class TreeList;
class TreeListBand;
class TreeListColumn;
class TreeListModel;

enum CheckBoxState { cbsUnchecked, cbsChecked, cbsGrayed };
// The check-group type of a node says whether its children show check boxes.
enum NodeCheckGroupType { ncgNone, ncgCheckGroup };
enum SortOrder { soNone, soAscending, soDescending };
enum GridLines { tlglNone, tlglHorz, tlglVert, tlglBoth };
enum NodeAttachMode { tlamAdd, tlamAddFirst, tlamAddChild, tlamAddChildFirst, tlamInsert };

class TreeListNode {
public:
    TreeListNode(const TreeListNode &) = delete;
    TreeListNode &operator=(const TreeListNode &) = delete;
    ~TreeListNode();

    TreeList *Owner() const { return FOwner; }
    // Null for the tree's root, whose children are the top-level nodes.
    TreeListNode *Parent() const { return FParent; }
    bool IsRoot() const { return FParent == nullptr; }
    // -1 for the root, 0 for a top-level node.
    int Level() const;
    int Count() const { return int(FChildren.size()); }
    bool HasChildren() const { return !FChildren.empty(); }
    TreeListNode *Items(int AIndex) const;
    TreeListNode *getFirstChild() const;
    TreeListNode *getLastChild() const;
    TreeListNode *getNextSibling() const;
    TreeListNode *getPrevSibling() const;
    // The index among the parent's children.
    int Index() const { return FIndex; }
    bool HasAsParent(const TreeListNode *ANode) const;

    // Not owned by the node; whoever put it there frees it (or the tree list's deletion rules).
    TObject *Data() const { return FData; }
    void SetData(TObject *AData);

    QString Texts(int AColumn) const;
    void SetTexts(int AColumn, const QString &AText);
    // -1: no image; the tree list's node-image event may give another.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AIndex);

    CheckBoxState CheckState() const { return FCheckState; }
    // Checking or unchecking a check group sets its enabled children alike, and a check group
    // then shows the state of its children; every node whose state changed gets its
    // check-changed event.
    void SetCheckState(CheckBoxState AState);
    bool Checked() const { return FCheckState == cbsChecked; }
    void SetChecked(bool AChecked) { SetCheckState(AChecked ? cbsChecked : cbsUnchecked); }
    NodeCheckGroupType CheckGroupType() const { return FCheckGroupType; }
    void SetCheckGroupType(NodeCheckGroupType AType);
    // The node sits in a check group: its parent's check-group type.
    bool HasCheckbox() const;

    // A disabled node keeps its check state against its parent and against the user's clicks.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AEnabled);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AVisible);
    // Shown in the view: visible, and every ancestor visible and expanded.
    bool IsVisible() const;

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool AExpanded);
    void Expand(bool ARecurse);
    void Collapse(bool ARecurse);

    bool Selected() const { return FSelected; }
    // Selecting asks the tree list's can-select check; without multiple selection it replaces
    // the selection.
    void SetSelected(bool ASelected);
    bool Focused() const;
    // Focusing a node selects it alone, as a click does; unfocusing leaves no focused node.
    void SetFocused(bool AFocused);

    // Tree order, through every node whether expanded or not.
    TreeListNode *GetNext() const;
    TreeListNode *GetPrev() const;
    // Display order: only nodes shown.
    TreeListNode *GetNextVisible() const;
    TreeListNode *GetPrevVisible() const;

    // Expands the ancestors and scrolls the node into view.
    void MakeVisible();
    // Adds a node as the last (or first) child.
    TreeListNode *AddChild(TObject *AData = nullptr);
    TreeListNode *AddChildFirst(TObject *AData = nullptr);
    // Deletes the node with its subtree; the node is gone afterwards.
    void Delete();
    void DeleteChildren();
    // Sorts the children by the tree list's comparison (stable); does nothing unless the tree
    // list is set up for sorting.
    void AlphaSort(bool ARecurse = false);
    void Repaint() const;

private:
    friend class TreeList;
    TreeListNode(TreeList *AOwner, TreeListNode *AParent);
    TreeListNode *LastDescendant();

    TreeList *FOwner;
    TreeListNode *FParent;
    std::vector<std::unique_ptr<TreeListNode>> FChildren;
    int FIndex = 0;
    TObject *FData = nullptr;
    QStringList FTexts;
    int FImageIndex = -1;
    CheckBoxState FCheckState = cbsUnchecked;
    NodeCheckGroupType FCheckGroupType = ncgNone;
    bool FEnabled = true;
    bool FVisible = true;
    bool FExpanded = false;
    bool FSelected = false;
};

// The edit properties of a column. A descendant may offer more (such as its own caption for
// the customization popup).
class ColumnProperties {
public:
    virtual ~ColumnProperties() = default;
    // Long texts end in "..." instead of being cut.
    bool EndEllipsis = false;
};

struct ColumnOptions {
    // Listed in the columns customization popup.
    bool Customizing = true;
    // Never shown and never listed.
    bool Hidden = false;
    // The user may sort by clicking the header.
    bool Sorting = true;
};

class TreeListColumn {
public:
    TreeListColumn(const TreeListColumn &) = delete;
    TreeListColumn &operator=(const TreeListColumn &) = delete;
    ~TreeListColumn();

    TreeList *Owner() const { return FOwner; }
    // The index in the tree list's column collection.
    int ItemIndex() const;
    QString Name() const { return FName; }
    void SetName(const QString &AName) { FName = AName; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &ACaption);
    int Width() const { return FWidth; }
    // A negative width counts as 0.
    void SetWidth(int AWidth);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AVisible);
    SortOrder GetSortOrder() const { return FSortOrder; }
    // Sorting by a column sorts the tree at once; the column joins the sorted columns last.
    void SetSortOrder(SortOrder AOrder);
    ColumnOptions &Options() { return FOptions; }
    const ColumnOptions &Options() const { return FOptions; }
    ColumnProperties *Properties() const { return FProperties.get(); }
    void SetProperties(std::unique_ptr<ColumnProperties> AProperties);

    // Position: the band, the row within the band and the index within that row.
    TreeListBand *Band() const { return FBand; }
    // Null takes the column out of every band.
    void SetBand(TreeListBand *ABand);
    int RowIndex() const;
    void SetRowIndex(int ARow);
    // -1 without a band.
    int ColIndex() const;
    // Moves the column within its row; an index out of range goes to the nearest end.
    void SetColIndex(int AIndex);

    // The text shown for a node: its text of this column, through OnGetDisplayText.
    QString DisplayText(TreeListNode *ANode) const;
    std::function<void(TreeListColumn *ASender, TreeListNode *ANode, QString &AValue)> OnGetDisplayText;

private:
    friend class TreeList;
    friend class TreeListBand;
    explicit TreeListColumn(TreeList *AOwner);

    TreeList *FOwner;
    QString FName;
    QString FCaption;
    int FWidth = 100;
    bool FVisible = true;
    SortOrder FSortOrder = soNone;
    ColumnOptions FOptions;
    std::unique_ptr<ColumnProperties> FProperties;
    TreeListBand *FBand = nullptr;
};

// A band holds columns in rows; bands nest.
class TreeListBand {
public:
    TreeListBand(const TreeListBand &) = delete;
    TreeListBand &operator=(const TreeListBand &) = delete;
    ~TreeListBand();

    TreeList *Owner() const { return FOwner; }
    // The index in the tree list's band collection.
    int Index() const;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &ACaption) { FCaption = ACaption; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool AVisible);
    // Visible with every parent band.
    bool ActuallyVisible() const;
    TreeListBand *ParentBand() const { return FParentBand; }
    // A band cannot become a child of itself or of its own descendant.
    void SetParentBand(TreeListBand *AParent);
    // The place among the bands of the same parent.
    int ColIndex() const { return FColIndex; }
    void SetColIndex(int AIndex);
    // 0 for a top-level band.
    int Level() const;

    int RowCount() const { return int(FRows.size()); }
    const std::vector<TreeListColumn *> &Row(int ARow) const { return FRows[ARow]; }

private:
    friend class TreeList;
    friend class TreeListColumn;
    explicit TreeListBand(TreeList *AOwner);
    void Remove(TreeListColumn *AColumn);
    void Insert(TreeListColumn *AColumn, int ARow, int ACol);
    bool Locate(const TreeListColumn *AColumn, int &ARow, int &ACol) const;

    TreeList *FOwner;
    QString FCaption;
    bool FVisible = true;
    TreeListBand *FParentBand = nullptr;
    int FColIndex = 0;
    std::vector<std::vector<TreeListColumn *>> FRows;
};

enum CellKind { ckData, ckBackground };

// One cell as the painter sees it. A custom-draw handler may change the font and colours and
// leave the painting to the tree list, or paint the cell itself and say it is done.
struct TreeListCellViewInfo {
    CellKind Kind = ckData;
    TreeListNode *Node = nullptr;
    TreeListColumn *Column = nullptr;
    QRect VisibleRect;
    QString Text;
    QFont Font;
    QColor TextColor;
    // The cell's background (the canvas brush).
    QColor BrushColor;
    bool Selected = false;
    bool Focused = false;
};

// Paints what the view does not: the custom-draw dispatch of every cell before the tree list
// paints it.
class TreeListPainter {
public:
    explicit TreeListPainter(TreeList &AOwner) : FOwner(AOwner) {}
    virtual ~TreeListPainter() = default;

    TreeList &Owner() const { return FOwner; }
    // Offers the cell to the custom-draw event of its kind; ADone says the cell is painted.
    virtual void CustomDrawCell(QPainter &ACanvas, TreeListCellViewInfo &AViewInfo, bool &ADone);

private:
    TreeList &FOwner;
};

// One entry of a customization popup.
struct CustomizationItem {
    QString Caption;
    TreeListColumn *Column = nullptr;
    bool Checked = false;
};

// The columns customization popup: a check list of columns whose ticks show and hide them.
class ColumnsCustomizationPopup {
public:
    explicit ColumnsCustomizationPopup(TreeList &AOwner) : FOwner(AOwner) {}
    virtual ~ColumnsCustomizationPopup();

    TreeList &Owner() const { return FOwner; }
    // Fills the check list again (InitItems) and builds the menu from it.
    void Prepare();
    // Prepares and shows the menu at a global position, without waiting.
    void Popup(const QPoint &AGlobalPos);
    const std::vector<CustomizationItem> &Items() const { return FItems; }
    // The menu of the last Prepare: one checkable action per item.
    QMenu *Menu() const { return FMenu; }
    bool Sorted() const { return FSorted; }
    // A sorted list orders its items by caption.
    void SetSorted(bool ASorted);

protected:
    // Fills the check list: every column that allows customizing and is not hidden, in the
    // column collection's order.
    virtual void InitItems();
    std::vector<CustomizationItem> &ItemsToFill() { return FItems; }

private:
    TreeList &FOwner;
    std::vector<CustomizationItem> FItems;
    bool FSorted = false;
    QMenu *FMenu = nullptr;
};

// Routes the keys of the view and selects nodes as the keyboard does.
class TreeListController {
public:
    explicit TreeListController(TreeList &AOwner) : FOwner(AOwner) {}
    virtual ~TreeListController() = default;

    TreeList &Owner() const { return FOwner; }
    // The per-key handling for the focused node (null when none). This handling gives the key
    // to the view's own navigation (arrows, page keys, Home and End to the first and last
    // row) and toggles the focused node's check box on Space; nothing here deletes nodes.
    // The result says whether the text that the key types is swallowed (no keyboard search).
    virtual bool KeyDown(TreeListNode *AFocusedNode, int &AKey, Qt::KeyboardModifiers AShift);
    // Focuses the node and selects it, as a click does; with Shift and multiple selection the
    // selection reaches from the anchor to the node.
    void SelectNode(TreeListNode *ANode, Qt::KeyboardModifiers AShift);
    // Created on first use and kept.
    ColumnsCustomizationPopup &GetColumnsCustomizationPopup();

protected:
    virtual std::unique_ptr<ColumnsCustomizationPopup> CreateColumnsCustomizationPopup();

private:
    TreeList &FOwner;
    std::unique_ptr<ColumnsCustomizationPopup> FColumnsPopup;
};

class TreeList : public QTreeView {
public:
    explicit TreeList(QWidget *AParent = nullptr);
    ~TreeList() override;
    TreeList(const TreeList &) = delete;
    TreeList &operator=(const TreeList &) = delete;

    // ---- Nodes
    // The invisible root; its children are the top-level nodes, and its check-group type
    // gives them check boxes.
    TreeListNode *Root() const { return FRoot.get(); }
    // Adds a node relative to ARelative (the root when null): tlamAddChild as its last child,
    // tlamAddChildFirst as its first, tlamAdd as the last sibling, tlamAddFirst as the first
    // sibling, tlamInsert before it.
    TreeListNode *AddNode(TreeListNode *ARelative, TObject *AData, NodeAttachMode AMode);
    void Clear();
    // Top-level nodes; every node.
    int Count() const { return FRoot->Count(); }
    int AbsoluteCount() const;
    // The first node in tree order, whatever the scroll position; the last one.
    TreeListNode *TopNode() const { return FRoot->getFirstChild(); }
    TreeListNode *LastNode() const;
    // The first and last node shown (display order), whatever the scroll position.
    TreeListNode *FirstVisibleNode() const;
    TreeListNode *LastVisibleNode() const;
    // The node at the top of the view as it is scrolled.
    TreeListNode *TopVisibleNode() const;
    // The number of nodes shown.
    int VisibleCount() const;
    // Walks from AStart (the root: from the first or, backwards, the last node), through
    // shown nodes only when AExpandedOnly, and returns the first node the filter accepts.
    TreeListNode *Find(const std::function<bool(TreeListNode *)> &AFilter, TreeListNode *AStart, bool AExpandedOnly,
                       bool AForward, bool AIgnoreStartNode = false) const;
    // How many nodes hold this data object.
    int DataUseCount(const TObject *AData) const;

    // ---- Focus and selection
    TreeListNode *FocusedNode() const { return FFocusedNode; }
    void SetFocusedNode(TreeListNode *ANode);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool AValue);
    // The selected nodes in the order they were selected.
    const std::vector<TreeListNode *> &SelectionList() const { return FSelection; }
    int SelectionCount() const { return int(FSelection.size()); }
    TreeListNode *Selections(int AIndex) const { return FSelection[AIndex]; }
    void ClearSelection();
    // Selects every node shown that the can-select check allows (the view's select-all).
    void selectAll() override;
    // The can-select check: OnCanSelectNode, allowing by default.
    virtual bool CanSelectNode(TreeListNode *ANode);
    // Deletes the nodes of GetDeletingNodes.
    virtual void DeleteSelection();

    // ---- Update bracket: counted; the view repaints once when the last one ends.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    bool IsUpdating() const { return FUpdateCount > 0; }

    // ---- Columns and bands
    // A new column in ABand, or in the first band (made when there is none).
    TreeListColumn *CreateColumn(TreeListBand *ABand = nullptr);
    int ColumnCount() const { return int(FColumns.size()); }
    TreeListColumn *Columns(int AIndex) const { return FColumns[AIndex].get(); }
    TreeListBand *CreateBand(TreeListBand *AParent = nullptr);
    int BandCount() const { return int(FBands.size()); }
    TreeListBand *Bands(int AIndex) const { return FBands[AIndex].get(); }
    // The columns whose sort order is set, in the order they were sorted.
    const std::vector<TreeListColumn *> &SortedColumns() const { return FSortedColumns; }
    // Sorting needs a sorted column.
    bool IsSortingSetUp() const { return !FSortedColumns.empty(); }
    // Sorts the top-level nodes (recursively: every level).
    void AlphaSort(bool ARecurse = false) { FRoot->AlphaSort(ARecurse); }

    // ---- Options
    GridLines GetGridLines() const { return FGridLines; }
    void SetGridLines(GridLines AValue);
    bool ShowHeaders() const { return FShowHeaders; }
    void SetShowHeaders(bool AValue);
    bool ShowRoot() const { return FShowRoot; }
    void SetShowRoot(bool AValue);
    // Nodes in a check group show check boxes.
    bool CheckGroups() const { return FCheckGroups; }
    void SetCheckGroups(bool AValue);
    bool ShowFocusRect() const { return FShowFocusRect; }
    void SetShowFocusRect(bool AValue);
    // The last column takes the rest of the width.
    bool ColumnAutoWidth() const { return FColumnAutoWidth; }
    void SetColumnAutoWidth(bool AValue);
    void SetScrollBars(bool AValue);
    // The header's context menu offers the columns customization popup.
    bool ColumnsQuickCustomization() const { return FColumnsQuickCustomization; }
    void SetColumnsQuickCustomization(bool AValue) { FColumnsQuickCustomization = AValue; }
    bool ColumnsQuickCustomizationSorted() const { return FColumnsQuickCustomizationSorted; }
    void SetColumnsQuickCustomizationSorted(bool AValue) { FColumnsQuickCustomizationSorted = AValue; }

    // Not owned; the nodes' images are drawn from it.
    const ImageList *Images() const { return FImages; }
    void SetImages(const ImageList *AImages);
    // The node's image index: its own, through OnGetNodeImageIndex.
    int NodeImageIndex(TreeListNode *ANode);

    int HScrollPos() const;
    void SetHScrollPos(int AValue);
    int VScrollPos() const;
    void SetVScrollPos(int AValue);

    TreeListController &Controller();
    TreeListPainter &Painter();
    // The rectangle of a node's row in the viewport (empty when not shown).
    QRect NodeRect(TreeListNode *ANode) const;
    TreeListNode *NodeAt(const QPoint &AViewportPos) const;

    // ---- Events
    std::function<void(TreeList *ASender, TreeListNode *ANode, int &AImageIndex)> OnGetNodeImageIndex;
    std::function<void(TreeList *ASender, TreeListNode *ANode, CheckBoxState AState)> OnNodeCheckChanged;
    std::function<void(TreeList *ASender, QPainter &ACanvas, TreeListCellViewInfo &AViewInfo, bool &ADone)>
        OnCustomDrawDataCell;
    std::function<void(TreeList *ASender, QPainter &ACanvas, TreeListCellViewInfo &AViewInfo, bool &ADone)>
        OnCustomDrawBackgroundCell;
    std::function<void(TreeList *ASender, TreeListNode *ANode)> OnDeletion;
    std::function<void(TreeList *ASender)> OnSelectionChanged;
    std::function<void(TreeList *ASender, TreeListNode *ANode, bool &AAllow)> OnCanSelectNode;
    std::function<void(TreeList *ASender, TreeListNode *APrevFocused, TreeListNode *AFocused)> OnFocusedNodeChanged;

protected:
    virtual std::unique_ptr<TreeListController> CreateController();
    virtual std::unique_ptr<TreeListPainter> CreatePainter();
    // The comparison of two nodes in a sort: negative when ANode1 comes first. This one
    // compares the display texts of the sorted columns in turn, each in its direction.
    virtual int DoCompare(TreeListNode *ANode1, TreeListNode *ANode2);
    // A node is being deleted (its children were before it): fires OnDeletion.
    virtual void DoDeleteNode(TreeListNode *ANode);
    // The selection changed: fires OnSelectionChanged.
    virtual void DoSelectionChanged();
    // The nodes that DeleteSelection removes: the selected nodes and the focused node.
    virtual std::vector<TreeListNode *> GetDeletingNodes();

    // Selects a node without asking the can-select check and without a notification.
    void AppendToSelection(TreeListNode *ANode);
    void ReserveSelection(int ACount) { FSelection.reserve(std::max(0, ACount)); }
    // Runs the view's own handling of the key being processed.
    void DefaultKeyDown();

    void keyPressEvent(QKeyEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &AIndex,
                                                         const QEvent *AEvent = nullptr) const override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    void selectionChanged(const QItemSelection &ASelected, const QItemSelection &ADeselected) override;

private:
    friend class TreeListNode;
    friend class TreeListColumn;
    friend class TreeListBand;
    friend class TreeListModel;
    friend class TreeListController;
    friend class TreeListDelegate;

    TreeListNode *InsertNode(TreeListNode *AParent, int AIndex, TObject *AData);
    void DeleteNode(TreeListNode *ANode);
    void NotifyDeletion(TreeListNode *ANode);
    void Forget(TreeListNode *ANode);
    void ChangeCheckState(TreeListNode *ANode, CheckBoxState AState);
    void ToggleCheckByUser(TreeListNode *ANode);
    void SortChildren(TreeListNode *AParent, bool ARecurse);
    void SetNodeSelected(TreeListNode *ANode, bool ASelected, bool ANotify);
    void SelectRange(TreeListNode *AFrom, TreeListNode *ATo);
    void SelectionChanged();
    void ColumnsChanged();
    void ColumnSortChanged(TreeListColumn *AColumn);
    void SyncNodeToView(TreeListNode *ANode);
    void SyncSubtreeToView(TreeListNode *ANode);
    void SyncSelectionToView();
    void NodeChanged(TreeListNode *ANode);
    void ApplyGeometry();
    void HeaderClicked(int ALogicalIndex);
    void HeaderContextMenu(const QPoint &APos);
    void PaintBackgroundCell(QPainter &APainter);
    QModelIndex IndexOf(const TreeListNode *ANode, int AColumn = 0) const;
    TreeListNode *NodeOf(const QModelIndex &AIndex) const;

    std::unique_ptr<TreeListNode> FRoot;
    std::vector<std::unique_ptr<TreeListColumn>> FColumns;
    std::vector<std::unique_ptr<TreeListBand>> FBands;
    std::vector<TreeListColumn *> FSortedColumns;
    std::vector<TreeListNode *> FSelection;
    std::unordered_map<const TObject *, int> FDataUse;
    TreeListNode *FFocusedNode = nullptr;
    TreeListNode *FAnchorNode = nullptr;
    const ImageList *FImages = nullptr;
    TreeListModel *FModel = nullptr;
    std::unique_ptr<TreeListController> FController;
    std::unique_ptr<TreeListPainter> FPainter;
    QKeyEvent *FCurrentKey = nullptr;
    int FUpdateCount = 0;
    // Set while the node tree pushes its state to the view, so that the view's echo is ignored.
    int FSyncing = 0;
    bool FDestroying = false;
    bool FMultiSelect = false;
    GridLines FGridLines = tlglNone;
    bool FShowHeaders = true;
    bool FShowRoot = true;
    bool FCheckGroups = false;
    bool FShowFocusRect = true;
    bool FColumnAutoWidth = false;
    bool FColumnsQuickCustomization = true;
    bool FColumnsQuickCustomizationSorted = false;
};

} // namespace plat
