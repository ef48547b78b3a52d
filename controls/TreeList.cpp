/*
 * Keeps a tree of nodes, with columns grouped in bands, as the reference state and mirrors it into
 * a Qt tree view through a model. Setters of nodes, columns and bands change their own fields and
 * then call back into the tree list, which updates the view and fires the handlers. User actions
 * travel the other way, from view signals and overrides into the same fields. FSyncing is raised
 * around the tree list's own view calls so that their echoes are not taken for user actions. A
 * child's FIndex must equal its position among its siblings whenever a structural change has
 * finished.
 */
#include "controls/TreeList.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include <QCollator>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include "controls/TreeListDelegate.h"
#include "controls/TreeListModel.h"

namespace plat {

namespace {

// Nodes in tree order after ANode, skipping ANode's subtree when ASkipChildren.
TreeListNode *NextInTree(const TreeListNode *ANode, bool ASkipChildren)
{
    if (!ASkipChildren && ANode->HasChildren())
        return ANode->getFirstChild();
    // Without a child to enter, climbs until some ancestor has a next sibling. With A(A1) and B
    // under the root, A1 has none, so the climb reaches A and yields B. Arriving at the root ends
    // the walk with null.
    for (const TreeListNode *n = ANode; n && !n->IsRoot(); n = n->Parent())
        if (TreeListNode *sibling = n->getNextSibling())
            return sibling;
    return nullptr;
}

// The state a check group shows: that of its children in check groups, when it has any.
bool StateFromChildren(const TreeListNode *ANode, CheckBoxState &AState)
{
    // Returning false leaves AState untouched, so a caller keeps the value it put there
    // beforehand.
    if (ANode->CheckGroupType() != ncgCheckGroup || !ANode->HasChildren())
        return false;
    bool anyChecked = false, anyUnchecked = false;
    for (int i = 0; i < ANode->Count(); ++i) {
        // A grayed child raises both flags, being neither checked nor unchecked, so one alone
        // makes the parent gray, just as one checked and one unchecked child do. Disabled children
        // count too.
        const CheckBoxState s = ANode->Items(i)->CheckState();
        anyChecked |= s != cbsUnchecked;
        anyUnchecked |= s != cbsChecked;
    }
    AState = anyChecked && anyUnchecked ? cbsGrayed : anyChecked ? cbsChecked : cbsUnchecked;
    return true;
}

} // namespace

// ---- Node

TreeListNode::TreeListNode(TreeList *AOwner, TreeListNode *AParent) : FOwner(AOwner), FParent(AParent) {}

TreeListNode::~TreeListNode() = default;

// The root gives -1 and its direct children 0, because the count starts below zero and the root
// itself adds one.
int TreeListNode::Level() const
{
    int level = -1;
    for (const TreeListNode *p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

// An index out of range gives null. The child and sibling getters below rely on this: on a node
// without children, getLastChild asks for index -1.
TreeListNode *TreeListNode::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FChildren[AIndex].get() : nullptr;
}

TreeListNode *TreeListNode::getFirstChild() const { return Items(0); }
TreeListNode *TreeListNode::getLastChild() const { return Items(Count() - 1); }
TreeListNode *TreeListNode::getNextSibling() const { return FParent ? FParent->Items(FIndex + 1) : nullptr; }
TreeListNode *TreeListNode::getPrevSibling() const { return FParent ? FParent->Items(FIndex - 1) : nullptr; }

// Checks the whole chain of ancestors, not just the direct parent. A node does not count as its
// own parent, while the root counts as a parent of every other node in its tree.
bool TreeListNode::HasAsParent(const TreeListNode *ANode) const
{
    for (const TreeListNode *p = FParent; p; p = p->FParent)
        if (p == ANode)
            return true;
    return false;
}

void TreeListNode::SetData(TObject *AData)
{
    if (AData == FData)
        return;
    // FDataUse counts how many nodes hold each object. An entry is erased when it falls to zero,
    // so the map has no keys for objects that no node holds. This is counting only; the object
    // itself is not freed here.
    if (FData && --FOwner->FDataUse[FData] == 0)
        FOwner->FDataUse.erase(FData);
    FData = AData;
    if (FData)
        ++FOwner->FDataUse[FData];
    FOwner->NodeChanged(this);
}

QString TreeListNode::Texts(int AColumn) const { return FTexts.value(AColumn); }

void TreeListNode::SetTexts(int AColumn, const QString &AText)
{
    if (AColumn < 0)
        return;
    // Fills the gap with empty texts so that the list index equals the column's ItemIndex: setting
    // column 3 on an empty node first makes four entries. Texts() gives an empty string for
    // columns beyond the end.
    while (FTexts.size() <= AColumn)
        FTexts << QString();
    FTexts[AColumn] = AText;
    FOwner->NodeChanged(this);
}

void TreeListNode::SetImageIndex(int AIndex)
{
    FImageIndex = AIndex;
    FOwner->NodeChanged(this);
}

// Goes through the tree list because one change can spread to children and ancestors.
void TreeListNode::SetCheckState(CheckBoxState AState) { FOwner->ChangeCheckState(this, AState); }

void TreeListNode::SetCheckGroupType(NodeCheckGroupType AType)
{
    FCheckGroupType = AType;
    // The type decides whether the children have check boxes, so more than this node's own row may
    // need painting.
    FOwner->viewport()->update();
}

// The parent's group type decides, not the node's own, which only speaks for its children.
// Top-level nodes therefore have boxes when the root is a check group.
bool TreeListNode::HasCheckbox() const { return FParent && FParent->FCheckGroupType == ncgCheckGroup; }

void TreeListNode::SetEnabled(bool AEnabled)
{
    FEnabled = AEnabled;
    FOwner->NodeChanged(this);
}

void TreeListNode::SetVisible(bool AVisible)
{
    if (FVisible == AVisible)
        return;
    FVisible = AVisible;
    FOwner->SyncNodeToView(this);
}

// Tells whether the node has a row in the view: it and its ancestors must be shown, and the
// ancestors expanded. Its own expanded state does not matter, nor does scrolling. The root returns
// first, so the loop can count on a parent.
bool TreeListNode::IsVisible() const
{
    if (IsRoot() || !FVisible)
        return false;
    for (const TreeListNode *p = FParent; !p->IsRoot(); p = p->FParent)
        if (!p->FVisible || !p->FExpanded)
            return false;
    return true;
}

void TreeListNode::SetExpanded(bool AExpanded)
{
    if (FExpanded == AExpanded || IsRoot())
        return;
    FExpanded = AExpanded;
    FOwner->SyncNodeToView(this);
}

// Leaves are marked expanded too. Their mark reaches the view only when InsertNode gives them a
// first child.
void TreeListNode::Expand(bool ARecurse)
{
    SetExpanded(true);
    if (ARecurse)
        for (const auto &child : FChildren)
            child->Expand(true);
}

void TreeListNode::Collapse(bool ARecurse)
{
    SetExpanded(false);
    if (ARecurse)
        for (const auto &child : FChildren)
            child->Collapse(true);
}

void TreeListNode::SetSelected(bool ASelected) { FOwner->SetNodeSelected(this, ASelected, true); }

bool TreeListNode::Focused() const { return FOwner->FFocusedNode == this; }

void TreeListNode::SetFocused(bool AFocused)
{
    if (AFocused)
        FOwner->SetFocusedNode(this);
    else if (Focused())
        FOwner->SetFocusedNode(nullptr);
}

TreeListNode *TreeListNode::GetNext() const { return NextInTree(this, false); }

// Returns the node itself when it has no children.
TreeListNode *TreeListNode::LastDescendant()
{
    TreeListNode *n = this;
    while (n->HasChildren())
        n = n->getLastChild();
    return n;
}

// The reverse of GetNext. With A(A1, A2) and B under the root, the node before B is A2, the node
// before A1 is A, and A has none because the root is not a stop on the way.
TreeListNode *TreeListNode::GetPrev() const
{
    if (IsRoot())
        return nullptr;
    if (TreeListNode *sibling = getPrevSibling())
        return sibling->LastDescendant();
    return FParent->IsRoot() ? nullptr : FParent;
}

TreeListNode *TreeListNode::GetNextVisible() const
{
    // Children of a collapsed or hidden node are not shown, nor are hidden nodes' subtrees.
    bool skip = !IsRoot() && !(FExpanded && FVisible);
    for (TreeListNode *n = NextInTree(this, skip); n; n = NextInTree(n, skip)) {
        if (n->FVisible)
            return n;
        // Reached only for a hidden node, whose subtree the next step must pass over. The flag
        // then stays set while further hidden siblings follow.
        skip = true;
    }
    return nullptr;
}

// Going backwards lands first on the deepest node of the previous sibling, possibly inside a
// collapsed branch, so each candidate needs the full IsVisible check rather than its own flag.
TreeListNode *TreeListNode::GetPrevVisible() const
{
    for (TreeListNode *n = GetPrev(); n; n = n->GetPrev())
        if (n->IsVisible())
            return n;
    return nullptr;
}

// Expands the ancestors but does not unhide anything. If the node or an ancestor is hidden, the
// ancestors still end up expanded and no scrolling takes place.
void TreeListNode::MakeVisible()
{
    for (TreeListNode *p = FParent; p && !p->IsRoot(); p = p->FParent)
        p->SetExpanded(true);
    if (IsVisible())
        FOwner->scrollTo(FOwner->IndexOf(this));
}

TreeListNode *TreeListNode::AddChild(TObject *AData) { return FOwner->InsertNode(this, Count(), AData); }

TreeListNode *TreeListNode::AddChildFirst(TObject *AData) { return FOwner->InsertNode(this, 0, AData); }

void TreeListNode::Delete() { FOwner->DeleteNode(this); }

void TreeListNode::DeleteChildren()
{
    // DeleteNode takes the child out of FChildren, so the first child is fetched again each time
    // instead of iterating over a list that shrinks.
    while (HasChildren())
        FOwner->DeleteNode(getFirstChild());
}

void TreeListNode::AlphaSort(bool ARecurse) { FOwner->SortChildren(this, ARecurse); }

void TreeListNode::Repaint() const
{
    if (!IsRoot())
        FOwner->viewport()->update(FOwner->NodeRect(const_cast<TreeListNode *>(this)));
}

// ---- Column

TreeListColumn::TreeListColumn(TreeList *AOwner) : FOwner(AOwner), FProperties(std::make_unique<ColumnProperties>()) {}

TreeListColumn::~TreeListColumn() = default;

// The place in creation order, which is also the header's logical index and the index of the
// node's texts. Moving a column between bands, rows or places does not change it.
int TreeListColumn::ItemIndex() const
{
    const auto &columns = FOwner->FColumns;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].get() == this)
            return int(i);
    return -1;
}

void TreeListColumn::SetCaption(const QString &ACaption)
{
    FCaption = ACaption;
    FOwner->FModel->HeaderChanged();
}

void TreeListColumn::SetWidth(int AWidth)
{
    FWidth = std::max(0, AWidth);
    FOwner->ApplyGeometry();
}

void TreeListColumn::SetVisible(bool AVisible)
{
    FVisible = AVisible;
    FOwner->ApplyGeometry();
}

void TreeListColumn::SetSortOrder(SortOrder AOrder)
{
    if (FSortOrder == AOrder)
        return;
    FSortOrder = AOrder;
    FOwner->ColumnSortChanged(this);
}

void TreeListColumn::SetProperties(std::unique_ptr<ColumnProperties> AProperties)
{
    // Null restores plain properties, so readers do not have to test for a missing object.
    FProperties = AProperties ? std::move(AProperties) : std::make_unique<ColumnProperties>();
    FOwner->viewport()->update();
}

void TreeListColumn::SetBand(TreeListBand *ABand)
{
    if (ABand == FBand)
        return;
    if (FBand)
        FBand->Remove(this);
    FBand = ABand;
    // Joins the end of the band's first row, as Insert clamps INT_MAX to the row's length. With a
    // null band the column has no place, and ApplyGeometry hides it.
    if (FBand)
        FBand->Insert(this, 0, INT_MAX);
    FOwner->ApplyGeometry();
}

int TreeListColumn::RowIndex() const
{
    int row = 0, col = 0;
    return FBand && FBand->Locate(this, row, col) ? row : 0;
}

void TreeListColumn::SetRowIndex(int ARow)
{
    if (!FBand || ARow == RowIndex())
        return;
    // Must leave the old row before entering the new one, or the band would list the column twice.
    // It lands at the end of the target row.
    FBand->Remove(this);
    FBand->Insert(this, std::max(0, ARow), INT_MAX);
    FOwner->ApplyGeometry();
}

int TreeListColumn::ColIndex() const
{
    int row = 0, col = -1;
    return FBand && FBand->Locate(this, row, col) ? col : -1;
}

void TreeListColumn::SetColIndex(int AIndex)
{
    if (!FBand)
        return;
    // Read before Remove: afterwards Locate no longer finds the column and RowIndex would answer
    // 0. The new place counts without the column itself, so moving A to 1 in [A, B, C] gives [B,
    // A, C].
    const int row = RowIndex();
    FBand->Remove(this);
    FBand->Insert(this, row, AIndex);
    FOwner->ApplyGeometry();
}

// The stored text is the starting value, which the handler may replace. DoCompare sorts by the
// result, so a handler's text also decides the order.
QString TreeListColumn::DisplayText(TreeListNode *ANode) const
{
    QString text = ANode ? ANode->Texts(ItemIndex()) : QString();
    if (OnGetDisplayText && ANode)
        OnGetDisplayText(const_cast<TreeListColumn *>(this), ANode, text);
    return text;
}

// ---- Band

TreeListBand::TreeListBand(TreeList *AOwner) : FOwner(AOwner) {}

TreeListBand::~TreeListBand() = default;

int TreeListBand::Index() const
{
    const auto &bands = FOwner->FBands;
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i].get() == this)
            return int(i);
    return -1;
}

void TreeListBand::SetVisible(bool AVisible)
{
    FVisible = AVisible;
    FOwner->ApplyGeometry();
}

// A hidden band hides the bands nested in it, so the whole chain of parents is checked.
bool TreeListBand::ActuallyVisible() const
{
    for (const TreeListBand *b = this; b; b = b->FParentBand)
        if (!b->FVisible)
            return false;
    return true;
}

void TreeListBand::SetParentBand(TreeListBand *AParent)
{
    // Refuses the band itself or one of its descendants as parent. Such a cycle would keep Level
    // and ActuallyVisible looping forever and cut the bands off from the walk in ApplyGeometry.
    // Null makes the band top-level.
    for (const TreeListBand *b = AParent; b; b = b->FParentBand)
        if (b == this)
            return;
    FParentBand = AParent;
    FOwner->ApplyGeometry();
}

void TreeListBand::SetColIndex(int AIndex)
{
    FColIndex = AIndex;
    FOwner->ApplyGeometry();
}

int TreeListBand::Level() const
{
    int level = 0;
    for (const TreeListBand *b = FParentBand; b; b = b->FParentBand)
        ++level;
    return level;
}

void TreeListBand::Remove(TreeListColumn *AColumn)
{
    int row = 0, col = 0;
    if (!Locate(AColumn, row, col))
        return;
    FRows[row].erase(FRows[row].begin() + col);
    // Only empty rows at the end are dropped. One in the middle stays, so the rows below it keep
    // their numbers.
    while (!FRows.empty() && FRows.back().empty())
        FRows.pop_back();
}

void TreeListBand::Insert(TreeListColumn *AColumn, int ARow, int ACol)
{
    if (int(FRows.size()) <= ARow)
        FRows.resize(ARow + 1);
    auto &row = FRows[ARow];
    // INT_MAX therefore means the end of the row, and a negative place the start.
    const int col = std::clamp(ACol, 0, int(row.size()));
    row.insert(row.begin() + col, AColumn);
}

// The output arguments are left alone when the column is not found, which lets ColIndex preset -1
// and RowIndex fall back to 0.
bool TreeListBand::Locate(const TreeListColumn *AColumn, int &ARow, int &ACol) const
{
    for (std::size_t r = 0; r < FRows.size(); ++r)
        for (std::size_t c = 0; c < FRows[r].size(); ++c)
            if (FRows[r][c] == AColumn) {
                ARow = int(r);
                ACol = int(c);
                return true;
            }
    return false;
}

// ---- Painter

void TreeListPainter::CustomDrawCell(QPainter &ACanvas, TreeListCellViewInfo &AViewInfo, bool &ADone)
{
    // Cleared before the handler runs, so a handler that does not set it leaves the cell marked as
    // not drawn.
    ADone = false;
    const auto &event = AViewInfo.Kind == ckData ? FOwner.OnCustomDrawDataCell : FOwner.OnCustomDrawBackgroundCell;
    if (event)
        event(&FOwner, ACanvas, AViewInfo, ADone);
}

// ---- Customization popup

ColumnsCustomizationPopup::~ColumnsCustomizationPopup() { delete FMenu; }

void ColumnsCustomizationPopup::InitItems()
{
    // Rebuilt in creation order. The check marks are a snapshot of the columns' visibility at this
    // moment.
    FItems.clear();
    for (int i = 0; i < FOwner.ColumnCount(); ++i) {
        TreeListColumn *column = FOwner.Columns(i);
        if (column->Options().Customizing && !column->Options().Hidden)
            FItems.push_back({column->Caption(), column, column->Visible()});
    }
}

void ColumnsCustomizationPopup::SetSorted(bool ASorted)
{
    FSorted = ASorted;
    if (!FSorted)
        return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so columns whose captions compare equal keep their present order. Switching sorting
    // off does not restore the earlier order; the next InitItems does.
    std::stable_sort(FItems.begin(), FItems.end(), [&](const CustomizationItem &A, const CustomizationItem &B) {
        return collator.compare(A.Caption, B.Caption) < 0;
    });
}

void ColumnsCustomizationPopup::Prepare()
{
    InitItems();
    // The old menu goes together with its actions, whose connections hold column pointers.
    // Deleting null on the first call does nothing.
    delete FMenu;
    FMenu = new QMenu(&FOwner);
    FMenu->setObjectName(QStringLiteral("ColumnsCustomizationPopup"));
    for (const CustomizationItem &item : FItems) {
        QAction *action = FMenu->addAction(item.Caption);
        action->setCheckable(true);
        // Set before the connection below is made, so the initial state does not call SetVisible
        // on the column.
        action->setChecked(item.Checked);
        TreeListColumn *column = item.Column;
        QObject::connect(action, &QAction::toggled, FMenu, [column](bool AChecked) { column->SetVisible(AChecked); });
    }
}

void ColumnsCustomizationPopup::Popup(const QPoint &AGlobalPos)
{
    Prepare();
    FMenu->popup(AGlobalPos);
}

// ---- Controller

bool TreeListController::KeyDown(TreeListNode *AFocusedNode, int &AKey, Qt::KeyboardModifiers AShift)
{
    if (AKey == Qt::Key_Space && AShift == Qt::NoModifier && AFocusedNode && FOwner.CheckGroups()
        && AFocusedNode->HasCheckbox()) {
        FOwner.ToggleCheckByUser(AFocusedNode);
        // A key of zero, together with the true result, marks the key as used up, so the view's
        // own handling of the space bar is not run.
        AKey = 0;
        return true;
    }
    // Runs the view's handling here, inside the controller, and clears FCurrentKey. keyPressEvent
    // recognises by this that QTreeView has already dealt with the event.
    FOwner.DefaultKeyDown();
    return false;
}

void TreeListController::SelectNode(TreeListNode *ANode, Qt::KeyboardModifiers AShift)
{
    if (!ANode)
        return;
    if ((AShift & Qt::ShiftModifier) && FOwner.MultiSelect() && FOwner.FAnchorNode) {
        TreeListNode *anchor = FOwner.FAnchorNode;
        TreeListNode *previous = FOwner.FFocusedNode;
        // Written directly because SetFocusedNode would reduce the selection to this one node and
        // move the anchor. It precedes SelectRange, whose selection handler therefore sees the new
        // focus.
        FOwner.FFocusedNode = ANode;
        FOwner.SelectRange(anchor, ANode);
        // SelectRange changes only the nodes' own state, so the view has to be told separately.
        FOwner.SyncSelectionToView();
        if (previous != ANode && FOwner.OnFocusedNodeChanged)
            FOwner.OnFocusedNodeChanged(&FOwner, previous, ANode);
        return;
    }
    FOwner.SetFocusedNode(ANode);
}

ColumnsCustomizationPopup &TreeListController::GetColumnsCustomizationPopup()
{
    if (!FColumnsPopup)
        FColumnsPopup = CreateColumnsCustomizationPopup();
    return *FColumnsPopup;
}

std::unique_ptr<ColumnsCustomizationPopup> TreeListController::CreateColumnsCustomizationPopup()
{
    return std::make_unique<ColumnsCustomizationPopup>(FOwner);
}

// ---- Tree list

TreeList::TreeList(QWidget *AParent) : QTreeView(AParent), FRoot(new TreeListNode(this, nullptr))
{
    // Set directly, since SetExpanded refuses the root.
    FRoot->FExpanded = true;
    FModel = new TreeListModel(*this);
    setModel(FModel);
    setItemDelegate(new TreeListDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view then takes one row's height for all rows, so rows of different heights cannot be
    // used with this setting.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    // The bands decide the order of the columns. Dragging by the user is off, while ApplyGeometry
    // can still move sections by code.
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);

    // The field is written directly, because SetExpanded would send the state straight back to the
    // view that has just reported it.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &AIndex) {
        if (TreeListNode *node = NodeOf(AIndex); node && !FSyncing)
            node->FExpanded = true;
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &AIndex) {
        if (TreeListNode *node = NodeOf(AIndex); node && !FSyncing)
            node->FExpanded = false;
    });
    // Remembers a width the user has dragged. The FSyncing test matters for ApplyGeometry: hiding
    // a section resizes it to 0, and storing that would lose the width needed to show the column
    // again.
    connect(header(), &QHeaderView::sectionResized, this, [this](int ALogical, int, int ASize) {
        if (!FSyncing && ALogical >= 0 && ALogical < ColumnCount())
            FColumns[ALogical]->FWidth = ASize;
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int ALogical) { HeaderClicked(ALogical); });
    connect(header(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &APos) { HeaderContextMenu(APos); });
}

TreeList::~TreeList()
{
    // Nodes go without deletion events: the handlers' owners may be gone already.
    FDestroying = true;
    // Dropping the model tells the view its rows are gone; no notification may reach handlers.
    ++FSyncing;
    setModel(nullptr);
    FSelection.clear();
    FFocusedNode = nullptr;
    FRoot.reset();
}

TreeListController &TreeList::Controller()
{
    // Made on the first call and then kept, so the keys and the header menu share one controller.
    if (!FController)
        FController = CreateController();
    return *FController;
}

TreeListPainter &TreeList::Painter()
{
    if (!FPainter)
        FPainter = CreatePainter();
    return *FPainter;
}

std::unique_ptr<TreeListController> TreeList::CreateController() { return std::make_unique<TreeListController>(*this); }

std::unique_ptr<TreeListPainter> TreeList::CreatePainter() { return std::make_unique<TreeListPainter>(*this); }

QModelIndex TreeList::IndexOf(const TreeListNode *ANode, int AColumn) const { return FModel->IndexOf(ANode, AColumn); }

TreeListNode *TreeList::NodeOf(const QModelIndex &AIndex) const { return FModel->NodeOf(AIndex); }

// ---- Nodes

TreeListNode *TreeList::InsertNode(TreeListNode *AParent, int AIndex, TObject *AData)
{
    if (!AParent)
        AParent = FRoot.get();
    // An index out of range goes to the nearest end instead of failing.
    AIndex = std::clamp(AIndex, 0, AParent->Count());
    ++FSyncing;
    FModel->BeginInsert(AParent, AIndex);
    auto node = std::unique_ptr<TreeListNode>(new TreeListNode(this, AParent));
    TreeListNode *result = node.get();
    AParent->FChildren.insert(AParent->FChildren.begin() + AIndex, std::move(node));
    // Only the new node and those after it have moved; earlier siblings keep their index.
    for (int i = AIndex; i < AParent->Count(); ++i)
        AParent->FChildren[i]->FIndex = i;
    FModel->EndInsert();
    --FSyncing;
    // Before this first child the view was not told of the parent's expanded state, so it is
    // passed on now. For the root the call returns at once.
    if (AParent->Count() == 1 && AParent->FExpanded)
        SyncNodeToView(AParent);
    // Waits until the insertion is complete, because SetData reports a changed row and the model
    // must already know the node.
    if (AData)
        result->SetData(AData);
    return result;
}

TreeListNode *TreeList::AddNode(TreeListNode *ARelative, TObject *AData, NodeAttachMode AMode)
{
    TreeListNode *relative = ARelative ? ARelative : FRoot.get();
    switch (AMode) {
    case tlamAddChild:
        return InsertNode(relative, relative->Count(), AData);
    case tlamAddChildFirst:
        return InsertNode(relative, 0, AData);
    // Adds a sibling at the end. The root has no siblings, so relative to it the new node becomes
    // a child, as in the two modes below.
    case tlamAdd:
        return relative->IsRoot() ? InsertNode(relative, relative->Count(), AData)
                                  : InsertNode(relative->Parent(), relative->Parent()->Count(), AData);
    case tlamAddFirst:
        return InsertNode(relative->IsRoot() ? relative : relative->Parent(), 0, AData);
    // Takes the relative's own index and so lands just before it: with [A, B], inserting at B
    // gives [A, new, B].
    case tlamInsert:
        return relative->IsRoot() ? InsertNode(relative, 0, AData) : InsertNode(relative->Parent(), relative->Index(), AData);
    }
    return nullptr;
}

void TreeList::Clear()
{
    // The bracket must be closed even when a deletion handler throws, or the viewport would stay
    // with its updates switched off.
    BeginUpdate();
    try {
        FRoot->DeleteChildren();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TreeList::AbsoluteCount() const
{
    int count = 0;
    for (TreeListNode *n = TopNode(); n; n = n->GetNext())
        ++count;
    return count;
}

// On an empty tree LastDescendant would return the root itself, hence the test.
TreeListNode *TreeList::LastNode() const { return FRoot->HasChildren() ? FRoot->LastDescendant() : nullptr; }

TreeListNode *TreeList::FirstVisibleNode() const { return FRoot->GetNextVisible(); }

TreeListNode *TreeList::LastVisibleNode() const
{
    TreeListNode *last = nullptr;
    for (TreeListNode *n = FRoot->GetNextVisible(); n; n = n->GetNextVisible())
        last = n;
    return last;
}

TreeListNode *TreeList::TopVisibleNode() const
{
    TreeListNode *node = NodeOf(indexAt(QPoint(0, 0)));
    // No row lies at the viewport's top when nothing is laid out there; the first shown node
    // stands in, or null for an empty tree.
    return node ? node : FirstVisibleNode();
}

int TreeList::VisibleCount() const
{
    int count = 0;
    for (TreeListNode *n = FRoot->GetNextVisible(); n; n = n->GetNextVisible())
        ++count;
    return count;
}

TreeListNode *TreeList::Find(const std::function<bool(TreeListNode *)> &AFilter, TreeListNode *AStart, bool AExpandedOnly,
                             bool AForward, bool AIgnoreStartNode) const
{
    // Null and the root both mean a search of the whole tree, in which case AIgnoreStartNode has
    // no effect.
    TreeListNode *node = AStart && !AStart->IsRoot() ? AStart : nullptr;
    auto step = [&](TreeListNode *ANode) -> TreeListNode * {
        if (AForward)
            return AExpandedOnly ? ANode->GetNextVisible() : ANode->GetNext();
        return AExpandedOnly ? ANode->GetPrevVisible() : ANode->GetPrev();
    };
    if (!node) {
        // From the root: the whole tree, from its first node or, backwards, its last.
        node = AForward ? (AExpandedOnly ? FirstVisibleNode() : TopNode()) : (AExpandedOnly ? LastVisibleNode() : LastNode());
    } else if (AIgnoreStartNode) {
        node = step(node);
    }
    // Tests the start node too unless it was stepped over above. The search ends at the edge of
    // the tree and does not wrap round.
    for (; node; node = step(node))
        if (AFilter(node))
            return node;
    return nullptr;
}

// Inside OnDeletion the node being deleted is still counted. If two deleted nodes share an object,
// the first handler call sees 2 and the second 1, so 1 means the last holder is going.
int TreeList::DataUseCount(const TObject *AData) const
{
    const auto it = FDataUse.find(AData);
    return it == FDataUse.end() ? 0 : it->second;
}

void TreeList::NotifyDeletion(TreeListNode *ANode)
{
    // Children are deleted before their parent; each node's data counts as held until its
    // own notification has run.
    for (int i = 0; i < ANode->Count(); ++i)
        NotifyDeletion(ANode->Items(i));
    DoDeleteNode(ANode);
    if (TObject *data = ANode->FData) {
        // Cleared directly rather than by SetData, which would report a changed row for a node
        // that is about to go.
        ANode->FData = nullptr;
        if (--FDataUse[data] == 0)
            FDataUse.erase(data);
    }
}

// Drops the pointers that selection, focus and anchor hold into the subtree, which would dangle
// once the nodes are freed. It fires no events; DeleteNode compares before and after and does that
// itself.
void TreeList::Forget(TreeListNode *ANode)
{
    if (ANode->FSelected)
        FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), ANode), FSelection.end());
    if (FFocusedNode == ANode)
        FFocusedNode = nullptr;
    if (FAnchorNode == ANode)
        FAnchorNode = nullptr;
    for (const auto &child : ANode->FChildren)
        Forget(child.get());
}

void TreeList::DeleteNode(TreeListNode *ANode)
{
    // Null and the root both mean everything: the children are deleted one by one, each with its
    // notifications, and the root stays.
    if (!ANode || ANode->IsRoot()) {
        FRoot->DeleteChildren();
        return;
    }
    // Comes first, while the tree is still whole, so handlers can read the node, its parent and
    // its siblings.
    NotifyDeletion(ANode);
    // Measured after the handlers have run, so only what Forget removes counts as a change here.
    const std::size_t selected = FSelection.size();
    TreeListNode *focused = FFocusedNode;
    Forget(ANode);
    TreeListNode *parent = ANode->FParent;
    const int index = ANode->FIndex;
    ++FSyncing;
    FModel->BeginRemove(parent, index);
    // The node leaves the tree between the model's two calls but stays alive until gone.reset()
    // below, when model and view have finished with the removal.
    std::unique_ptr<TreeListNode> gone = std::move(parent->FChildren[index]);
    parent->FChildren.erase(parent->FChildren.begin() + index);
    for (int i = index; i < parent->Count(); ++i)
        parent->FChildren[i]->FIndex = i;
    FModel->EndRemove();
    // The view moves its current row to a neighbour; the focus stays where the nodes say.
    selectionModel()->setCurrentIndex(IndexOf(FFocusedNode), QItemSelectionModel::NoUpdate);
    --FSyncing;
    gone.reset();
    // The earlier focus is passed as null because that node no longer exists.
    if (focused != FFocusedNode && OnFocusedNodeChanged)
        OnFocusedNodeChanged(this, nullptr, FFocusedNode);
    if (selected != FSelection.size())
        SelectionChanged();
}

void TreeList::DoDeleteNode(TreeListNode *ANode)
{
    if (OnDeletion)
        OnDeletion(this, ANode);
}

std::vector<TreeListNode *> TreeList::GetDeletingNodes()
{
    // A copy, since deleting nodes alters FSelection. The focused node is added when it is not
    // part of the selection, which includes the case of nothing being selected.
    std::vector<TreeListNode *> nodes = FSelection;
    if (FFocusedNode && !FFocusedNode->FSelected)
        nodes.push_back(FFocusedNode);
    return nodes;
}

void TreeList::DeleteSelection()
{
    const std::vector<TreeListNode *> nodes = GetDeletingNodes();
    // A node whose ancestor is deleted too goes with that ancestor.
    const std::unordered_set<TreeListNode *> doomed(nodes.begin(), nodes.end());
    // Freeing an ancestor would leave pointers to its descendants dangling in the list. With A,
    // its child A1 and B selected, only A and B remain here.
    std::vector<TreeListNode *> tops;
    for (TreeListNode *node : nodes) {
        bool under = false;
        for (TreeListNode *p = node->Parent(); p && !under; p = p->Parent())
            under = doomed.count(p) > 0;
        if (!under)
            tops.push_back(node);
    }
    BeginUpdate();
    try {
        for (TreeListNode *node : tops)
            DeleteNode(node);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- Check state

void TreeList::ChangeCheckState(TreeListNode *ANode, CheckBoxState AState)
{
    if (!ANode || ANode->IsRoot())
        return;
    // Every change first, then the events, so that each handler sees the whole new state.
    std::vector<std::pair<TreeListNode *, CheckBoxState>> changed;
    // A node that already has the value is not recorded, so it gets no event.
    auto set = [&](TreeListNode *ANodeToSet, CheckBoxState AValue) {
        if (ANodeToSet->FCheckState == AValue)
            return;
        ANodeToSet->FCheckState = AValue;
        changed.emplace_back(ANodeToSet, AValue);
    };
    std::function<void(TreeListNode *)> down = [&](TreeListNode *AParent) {
        for (const auto &child : AParent->FChildren) {
            // A disabled child keeps its state, and so does everything beneath it.
            if (!child->FEnabled)
                continue;
            CheckBoxState state = AState;
            if (child->HasChildren() && child->FCheckGroupType == ncgCheckGroup) {
                // Inner groups go depth first, so their own state is worked out from children that
                // are already final.
                down(child.get());
                StateFromChildren(child.get(), state);
            }
            set(child.get(), state);
        }
    };
    CheckBoxState own = AState;
    const std::size_t first = changed.size();
    // Gray stands for a mixture and is not handed down; it is set on this node alone.
    if (AState != cbsGrayed && ANode->HasChildren() && ANode->FCheckGroupType == ncgCheckGroup) {
        down(ANode);
        StateFromChildren(ANode, own);
    }
    // The node's own event comes before those of its children.
    const std::size_t descendants = changed.size();
    set(ANode, own);
    // Suppose P has a disabled unchecked child and an enabled child B. Checking P records B first,
    // then P as gray; the rotation turns [B, P] into [P, B].
    if (changed.size() > descendants)
        std::rotate(changed.begin() + first, changed.begin() + descendants, changed.end());
    // Ancestors are recorded after the descendants. The climb stops at the first one that is no
    // check group or whose state stays the same, since nothing above it can change either.
    for (TreeListNode *p = ANode->FParent; p && !p->IsRoot(); p = p->FParent) {
        CheckBoxState state;
        if (!StateFromChildren(p, state) || state == p->FCheckState)
            break;
        set(p, state);
    }
    if (changed.empty())
        return;
    viewport()->update();
    if (OnNodeCheckChanged)
        for (const auto &[node, state] : changed)
            OnNodeCheckChanged(this, node, state);
}

// The user's route: it refuses disabled nodes, a disabled tree list and nodes without a box,
// whereas SetCheckState tests none of these. A gray box becomes checked.
void TreeList::ToggleCheckByUser(TreeListNode *ANode)
{
    if (!ANode || !ANode->FEnabled || !isEnabled() || !ANode->HasCheckbox())
        return;
    ANode->SetCheckState(ANode->FCheckState == cbsChecked ? cbsUnchecked : cbsChecked);
}

// ---- Focus and selection

void TreeList::SetFocusedNode(TreeListNode *ANode)
{
    TreeListNode *previous = FFocusedNode;
    if (ANode == previous)
        return;
    // Updated before the selection and the view, so a can-select handler already sees the new
    // focus.
    FFocusedNode = ANode;
    FAnchorNode = ANode;
    bool selectionChanged = false;
    if (ANode) {
        // As a click: the focused node becomes the one selected node.
        for (TreeListNode *node : FSelection)
            node->FSelected = false;
        selectionChanged = !FSelection.empty();
        FSelection.clear();
        // A refused node still gets the focus, but the selection is then left empty.
        if (CanSelectNode(ANode)) {
            AppendToSelection(ANode);
            selectionChanged = true;
        }
    }
    ++FSyncing;
    // NoUpdate moves only the view's current index; the selection is sent separately just below.
    selectionModel()->setCurrentIndex(IndexOf(ANode), QItemSelectionModel::NoUpdate);
    --FSyncing;
    SyncSelectionToView();
    // Both events wait until nodes and view agree, the focus event first. With a null node the
    // selection was not touched, so only the focus event fires.
    if (OnFocusedNodeChanged)
        OnFocusedNodeChanged(this, previous, ANode);
    if (selectionChanged)
        SelectionChanged();
}

void TreeList::SetMultiSelect(bool AValue)
{
    FMultiSelect = AValue;
    setSelectionMode(AValue ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TreeList::CanSelectNode(TreeListNode *ANode)
{
    bool allow = true;
    if (OnCanSelectNode)
        OnCanSelectNode(this, ANode, allow);
    return allow;
}

// Neither asks CanSelectNode, nor clears a single selection, nor notifies; that is left to the
// caller, as in SetFocusedNode.
void TreeList::AppendToSelection(TreeListNode *ANode)
{
    if (!ANode || ANode->FSelected)
        return;
    ANode->FSelected = true;
    FSelection.push_back(ANode);
    // Inside an update bracket the view is left behind on purpose, and EndUpdate brings it up to
    // date once.
    if (!IsUpdating())
        SyncSelectionToView();
}

// Changes the selection without moving the focus. A refused node leaves everything as it was, and
// without multi-selection the new node replaces the old ones.
void TreeList::SetNodeSelected(TreeListNode *ANode, bool ASelected, bool ANotify)
{
    if (!ANode || ANode->IsRoot() || ANode->FSelected == ASelected)
        return;
    if (ASelected) {
        if (!CanSelectNode(ANode))
            return;
        if (!FMultiSelect) {
            for (TreeListNode *node : FSelection)
                node->FSelected = false;
            FSelection.clear();
        }
        ANode->FSelected = true;
        FSelection.push_back(ANode);
    } else {
        ANode->FSelected = false;
        FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), ANode), FSelection.end());
    }
    SyncSelectionToView();
    if (ANotify)
        SelectionChanged();
}

void TreeList::ClearSelection()
{
    if (FSelection.empty())
        return;
    for (TreeListNode *node : FSelection)
        node->FSelected = false;
    FSelection.clear();
    SyncSelectionToView();
    SelectionChanged();
}

void TreeList::SelectRange(TreeListNode *AFrom, TreeListNode *ATo)
{
    for (TreeListNode *node : FSelection)
        node->FSelected = false;
    FSelection.clear();
    // The two ends in display order.
    bool forward = false;
    // If ATo is not met going forward, it is taken to lie before AFrom. For rows A, B, C, D and a
    // range from C to A, this walk passes C and D, and the next one collects C, B, A.
    for (TreeListNode *n = AFrom; n; n = n->GetNextVisible())
        if (n == ATo) {
            forward = true;
            break;
        }
    for (TreeListNode *n = AFrom; n; n = forward ? n->GetNextVisible() : n->GetPrevVisible()) {
        // A refused node is left out, but the range continues past it.
        if (CanSelectNode(n)) {
            n->FSelected = true;
            FSelection.push_back(n);
        }
        if (n == ATo)
            break;
    }
    SelectionChanged();
}

void TreeList::selectAll()
{
    if (!FMultiSelect)
        return;
    bool changed = false;
    // Covers shown nodes only, so those inside collapsed branches stay out. Nodes already selected
    // keep their place in FSelection.
    for (TreeListNode *n = FirstVisibleNode(); n; n = n->GetNextVisible())
        if (!n->FSelected && CanSelectNode(n)) {
            n->FSelected = true;
            FSelection.push_back(n);
            changed = true;
        }
    SyncSelectionToView();
    if (changed)
        SelectionChanged();
}

void TreeList::SelectionChanged()
{
    if (!FDestroying)
        DoSelectionChanged();
}

void TreeList::DoSelectionChanged()
{
    if (OnSelectionChanged)
        OnSelectionChanged(this);
}

void TreeList::SyncSelectionToView()
{
    // Without columns no index exists to select by; CreateColumn calls this again once there is
    // one.
    if (!selectionModel() || ColumnCount() == 0)
        return;
    QItemSelection selection;
    // One range per node, from its first to its last column, to match the selection by rows.
    for (TreeListNode *node : FSelection)
        selection.select(IndexOf(node, 0), IndexOf(node, ColumnCount() - 1));
    ++FSyncing;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    --FSyncing;
}

QItemSelectionModel::SelectionFlags TreeList::selectionCommand(const QModelIndex &AIndex, const QEvent *AEvent) const
{
    // A node that the can-select check refuses keeps the selection as it is.
    if (TreeListNode *node = NodeOf(AIndex); node && !node->FSelected && !const_cast<TreeList *>(this)->CanSelectNode(node))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(AIndex, AEvent);
}

void TreeList::selectionChanged(const QItemSelection &ASelected, const QItemSelection &ADeselected)
{
    QTreeView::selectionChanged(ASelected, ADeselected);
    if (FSyncing)
        return;
    // Deselected rows are handled first. A row arrives as one index per column, three for three
    // columns, so only column 0 is counted.
    bool changed = false;
    for (const QModelIndex &index : ADeselected.indexes())
        if (TreeListNode *node = NodeOf(index); node && index.column() == 0 && node->FSelected) {
            node->FSelected = false;
            FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), node), FSelection.end());
            changed = true;
        }
    bool refused = false;
    for (const QModelIndex &index : ASelected.indexes())
        if (TreeListNode *node = NodeOf(index); node && index.column() == 0 && !node->FSelected) {
            if (!CanSelectNode(node)) {
                refused = true;
                continue;
            }
            node->FSelected = true;
            FSelection.push_back(node);
            changed = true;
        }
    // The view has already selected the refused rows, so the nodes' selection is written back over
    // it.
    if (refused)
        SyncSelectionToView();
    if (changed)
        SelectionChanged();
}

void TreeList::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    QTreeView::currentChanged(ACurrent, APrevious);
    if (FSyncing)
        return;
    TreeListNode *previous = FFocusedNode;
    FFocusedNode = NodeOf(ACurrent);
    // With Shift held the anchor stays, so that repeated Shift actions stretch the range from the
    // same node.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
        FAnchorNode = FFocusedNode;
    if (previous != FFocusedNode && OnFocusedNodeChanged)
        OnFocusedNodeChanged(this, previous, FFocusedNode);
}

// ---- Update bracket

void TreeList::BeginUpdate()
{
    // Brackets may nest; only the outermost switches the viewport's updates off.
    if (FUpdateCount++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TreeList::EndUpdate()
{
    // A surplus call is ignored, and inner calls only count down.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    SyncSelectionToView();
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

// ---- Sorting

void TreeList::SortChildren(TreeListNode *AParent, bool ARecurse)
{
    if (!IsSortingSetUp() || !AParent)
        return;
    std::function<void(TreeListNode *)> sort = [&](TreeListNode *ANode) {
        std::vector<TreeListNode *> order;
        order.reserve(ANode->FChildren.size());
        for (const auto &child : ANode->FChildren)
            order.push_back(child.get());
        // Raw pointers are sorted, so a comparison that throws leaves the children as they were.
        std::stable_sort(order.begin(), order.end(), [this](TreeListNode *A, TreeListNode *B) { return DoCompare(A, B) < 0; });
        std::vector<std::unique_ptr<TreeListNode>> sorted;
        sorted.reserve(order.size());
        // FIndex still holds the old position here and so finds each node's slot: sorting [C, A,
        // B] takes slots 1, 2 and 0. The renumbering must not happen before this loop.
        for (TreeListNode *node : order)
            sorted.push_back(std::move(ANode->FChildren[node->FIndex]));
        ANode->FChildren = std::move(sorted);
        for (int i = 0; i < ANode->Count(); ++i)
            ANode->FChildren[i]->FIndex = i;
        if (ARecurse)
            for (const auto &child : ANode->FChildren)
                sort(child.get());
    };
    ++FSyncing;
    // FSyncing has to come down again even if a display text handler throws; otherwise later user
    // actions would be ignored.
    try {
        FModel->Reorder([&] { sort(AParent); });
    } catch (...) {
        --FSyncing;
        throw;
    }
    --FSyncing;
}

int TreeList::DoCompare(TreeListNode *ANode1, TreeListNode *ANode2)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare by value, so "Item 2" comes before "Item 10".
    collator.setNumericMode(true);
    for (TreeListColumn *column : FSortedColumns) {
        int result = collator.compare(column->DisplayText(ANode1), column->DisplayText(ANode2));
        if (column->GetSortOrder() == soDescending)
            result = -result;
        if (result != 0)
            return result;
    }
    // Equal in all sorted columns: the stable sort then keeps the nodes' present order.
    return 0;
}

void TreeList::ColumnSortChanged(TreeListColumn *AColumn)
{
    // The column is taken out and put back at the end, so the one changed last becomes the weakest
    // key. The header can show a single indicator and gets that of the first key.
    FSortedColumns.erase(std::remove(FSortedColumns.begin(), FSortedColumns.end(), AColumn), FSortedColumns.end());
    if (AColumn->GetSortOrder() != soNone)
        FSortedColumns.push_back(AColumn);
    ++FSyncing;
    header()->setSortIndicatorShown(!FSortedColumns.empty());
    if (!FSortedColumns.empty())
        header()->setSortIndicator(FSortedColumns.front()->ItemIndex(),
                                   FSortedColumns.front()->GetSortOrder() == soAscending ? Qt::AscendingOrder
                                                                                         : Qt::DescendingOrder);
    --FSyncing;
    // Taking a column out of the sort leaves the nodes in the order they have.
    if (AColumn->GetSortOrder() != soNone)
        AlphaSort(true);
}

// An unsorted or descending column becomes ascending, and an ascending one descending. The loop
// that clears the others runs over a copy, because SetSortOrder removes entries from
// FSortedColumns as it goes.
void TreeList::HeaderClicked(int ALogicalIndex)
{
    if (ALogicalIndex < 0 || ALogicalIndex >= ColumnCount() || !FColumns[ALogicalIndex]->Options().Sorting)
        return;
    TreeListColumn *column = FColumns[ALogicalIndex].get();
    const SortOrder next = column->GetSortOrder() == soAscending ? soDescending : soAscending;
    // Shift keeps the other sorted columns, as a further sort key.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
        for (TreeListColumn *other : std::vector<TreeListColumn *>(FSortedColumns))
            if (other != column)
                other->SetSortOrder(soNone);
    column->SetSortOrder(next);
}

void TreeList::HeaderContextMenu(const QPoint &APos)
{
    if (FColumnsQuickCustomization)
        Controller().GetColumnsCustomizationPopup().Popup(header()->mapToGlobal(APos));
}

// ---- Columns and bands

TreeListBand *TreeList::CreateBand(TreeListBand *AParent)
{
    FBands.push_back(std::unique_ptr<TreeListBand>(new TreeListBand(this)));
    TreeListBand *band = FBands.back().get();
    band->FParentBand = AParent;
    // Counting the bands with the same parent puts the new one last: after two siblings, at 0 and
    // 1, it gets 2.
    int siblings = 0;
    for (const auto &b : FBands)
        siblings += b.get() != band && b->FParentBand == AParent;
    band->FColIndex = siblings;
    return band;
}

TreeListColumn *TreeList::CreateColumn(TreeListBand *ABand)
{
    // Without a given band the first one is used, and the very first column brings its own band
    // into being.
    if (!ABand)
        ABand = FBands.empty() ? CreateBand() : FBands.front().get();
    // A column changes the model's shape: the view is rebuilt from the nodes.
    ++FSyncing;
    FModel->BeginReset();
    FColumns.push_back(std::unique_ptr<TreeListColumn>(new TreeListColumn(this)));
    TreeListColumn *column = FColumns.back().get();
    // Band and column must name each other. SetBand would do both, but it also runs ApplyGeometry,
    // which must wait until the model's reset is over.
    column->FBand = ABand;
    ABand->Insert(column, 0, INT_MAX);
    FModel->EndReset();
    --FSyncing;
    // The reset makes the view forget expanded and hidden rows, the selection and the current
    // index, so they are restored from the nodes, in that order.
    SyncSubtreeToView(FRoot.get());
    SyncSelectionToView();
    ++FSyncing;
    selectionModel()->setCurrentIndex(IndexOf(FFocusedNode), QItemSelectionModel::NoUpdate);
    --FSyncing;
    ApplyGeometry();
    return column;
}

void TreeList::ApplyGeometry()
{
    // Display order: bands depth first by their place, then rows, then places in the row.
    std::vector<TreeListColumn *> order;
    std::function<void(TreeListBand *)> walk = [&](TreeListBand *AParent) {
        std::vector<TreeListBand *> children;
        for (const auto &b : FBands)
            if (b->FParentBand == AParent)
                children.push_back(b.get());
        std::stable_sort(children.begin(), children.end(),
                         [](TreeListBand *A, TreeListBand *B) { return A->FColIndex < B->FColIndex; });
        for (TreeListBand *band : children) {
            for (const auto &row : band->FRows)
                order.insert(order.end(), row.begin(), row.end());
            walk(band);
        }
    };
    walk(nullptr);
    // Columns that no band holds go to the end, so that every section of the header has a place in
    // the order.
    for (const auto &c : FColumns)
        if (std::find(order.begin(), order.end(), c.get()) == order.end())
            order.push_back(c.get());

    QHeaderView *h = header();
    ++FSyncing;
    // Works from left to right, so places already passed are final. To reach C, A, B from A, B, C,
    // moving C to 0 is enough and the other two then match.
    for (int visual = 0; visual < int(order.size()); ++visual) {
        TreeListColumn *column = order[visual];
        const int logical = column->ItemIndex();
        if (h->visualIndex(logical) != visual)
            h->moveSection(h->visualIndex(logical), visual);
        // Column, options and the whole chain of bands must agree before a column is shown. FWidth
        // is applied only to shown columns, which keeps it for later while one is hidden.
        const bool shown = column->FVisible && !column->FOptions.Hidden && column->FBand && column->FBand->ActuallyVisible();
        h->setSectionHidden(logical, !shown);
        if (shown && h->sectionSize(logical) != column->FWidth)
            h->resizeSection(logical, column->FWidth);
    }
    --FSyncing;
    viewport()->update();
}

// ---- Options

void TreeList::SetGridLines(GridLines AValue)
{
    FGridLines = AValue;
    viewport()->update();
}

void TreeList::SetShowHeaders(bool AValue)
{
    FShowHeaders = AValue;
    setHeaderHidden(!AValue);
}

void TreeList::SetShowRoot(bool AValue)
{
    FShowRoot = AValue;
    setRootIsDecorated(AValue);
}

void TreeList::SetCheckGroups(bool AValue)
{
    FCheckGroups = AValue;
    scheduleDelayedItemsLayout();
}

void TreeList::SetShowFocusRect(bool AValue)
{
    FShowFocusRect = AValue;
    viewport()->update();
}

void TreeList::SetColumnAutoWidth(bool AValue)
{
    FColumnAutoWidth = AValue;
    header()->setStretchLastSection(AValue);
}

void TreeList::SetScrollBars(bool AValue)
{
    setHorizontalScrollBarPolicy(AValue ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(AValue ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TreeList::SetImages(const ImageList *AImages)
{
    FImages = AImages;
    scheduleDelayedItemsLayout();
}

int TreeList::NodeImageIndex(TreeListNode *ANode)
{
    // The stored index is only the default; the handler is asked on each call and may replace it.
    int index = ANode->FImageIndex;
    if (OnGetNodeImageIndex)
        OnGetNodeImageIndex(this, ANode, index);
    return index;
}

int TreeList::HScrollPos() const { return horizontalScrollBar()->value(); }
void TreeList::SetHScrollPos(int AValue) { horizontalScrollBar()->setValue(AValue); }
int TreeList::VScrollPos() const { return verticalScrollBar()->value(); }
void TreeList::SetVScrollPos(int AValue) { verticalScrollBar()->setValue(AValue); }

QRect TreeList::NodeRect(TreeListNode *ANode) const
{
    // A node without a row gives an empty rectangle. Otherwise the result spans the viewport's
    // full width, not just the first column's cell.
    if (!ANode || !ANode->IsVisible())
        return QRect();
    const QRect first = visualRect(IndexOf(ANode, 0));
    return QRect(0, first.top(), viewport()->width(), first.height());
}

TreeListNode *TreeList::NodeAt(const QPoint &AViewportPos) const { return NodeOf(indexAt(AViewportPos)); }

// ---- View state

void TreeList::NodeChanged(TreeListNode *ANode)
{
    // Inside an update bracket single rows are not reported, as EndUpdate repaints the whole
    // viewport.
    if (!FDestroying && !IsUpdating())
        FModel->RowChanged(ANode);
}

void TreeList::SyncNodeToView(TreeListNode *ANode)
{
    // The root has no row in the view, and during destruction the model is on its way out.
    if (ANode->IsRoot() || FDestroying)
        return;
    ++FSyncing;
    const QModelIndex index = IndexOf(ANode);
    setRowHidden(ANode->FIndex, index.parent(), !ANode->FVisible);
    // A node without children has nothing to show expanded, and the view keeps an index for
    // every node it holds expanded; it learns of the state with the first child (InsertNode).
    if (ANode->HasChildren() || !ANode->FExpanded)
        setExpanded(index, ANode->FExpanded);
    --FSyncing;
}

void TreeList::SyncSubtreeToView(TreeListNode *ANode)
{
    // Each node is synchronised before its children, from the top down.
    for (const auto &child : ANode->FChildren) {
        SyncNodeToView(child.get());
        SyncSubtreeToView(child.get());
    }
}

// ---- Keys and painting

void TreeList::DefaultKeyDown()
{
    // The event is present only while keyPressEvent runs. It is cleared after use, so a second
    // call does nothing.
    if (FCurrentKey)
        QTreeView::keyPressEvent(FCurrentKey);
    FCurrentKey = nullptr;
}

void TreeList::keyPressEvent(QKeyEvent *AEvent)
{
    FCurrentKey = AEvent;
    int key = AEvent->key();
    // If FCurrentKey is null afterwards and the key was not swallowed, QTreeView has handled the
    // event, and its own choice to accept or ignore it stands.
    const bool swallowed = Controller().KeyDown(FFocusedNode, key, AEvent->modifiers());
    // The controller handled the key itself unless it ran the view's own handling.
    if (FCurrentKey || swallowed)
        AEvent->accept();
    FCurrentKey = nullptr;
}

void TreeList::paintEvent(QPaintEvent *AEvent)
{
    QTreeView::paintEvent(AEvent);
    // Created after the base class has finished, since a widget can have only one active painter
    // at a time.
    QPainter painter(viewport());
    PaintBackgroundCell(painter);
}

void TreeList::PaintBackgroundCell(QPainter &APainter)
{
    // The background cell is the area below the last row shown.
    QRect area = viewport()->rect();
    if (TreeListNode *last = LastVisibleNode()) {
        const QRect row = visualRect(IndexOf(last, 0));
        // With a last row ending at 149 the area starts at 150. If that row has no rectangle, the
        // top goes below the bottom, which makes the area empty and skips the drawing.
        area.setTop(row.isValid() ? row.bottom() + 1 : area.bottom() + 1);
    }
    if (area.isEmpty())
        return;
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    TreeListCellViewInfo info;
    info.Kind = ckBackground;
    info.VisibleRect = area;
    info.Font = font();
    info.BrushColor = palette().color(group, QPalette::Base);
    info.TextColor = palette().color(group, QPalette::Text);
    // Keeps pens, fonts or clipping set by a handler from staying on the painter.
    APainter.save();
    bool done = false;
    Painter().CustomDrawCell(APainter, info, done);
    APainter.restore();
}

} // namespace plat
