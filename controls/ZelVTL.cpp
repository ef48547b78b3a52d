/*
 * Extends the tree list with batches, sorting, selection by data class, saved state and a message
 * for an empty tree. BeginMode and EndMode bracket a batch: the mode recorded in FMode changes
 * what comparison, deletion and selection notification do until the batch ends, so each Begin call
 * needs its End call. Expansion is kept by data object, selection by node key and column layout in
 * an ini file. The controller, painter and customization popup created here work on the same tree
 * through their owner.
 */
#include "controls/ZelVTL.h"

#include <algorithm>

#include <QCollator>
#include <QPainter>

#include "controls/LookAndFeel.h"
#include "foundation/IniFiles.h"
#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"

using namespace plat;

namespace {

// These texts are stored in ini files and read back by TextToSortOrder. Changing one makes layouts
// already saved load as unsorted.
QString SortOrderToText(SortOrder AOrder)
{
    switch (AOrder) {
    case soAscending:
        return QStringLiteral("soAscending");
    case soDescending:
        return QStringLiteral("soDescending");
    default:
        return QStringLiteral("soNone");
    }
}

// Exactly the two names, case included; anything else is no sorting.
SortOrder TextToSortOrder(const QString &AText)
{
    if (AText == QLatin1String("soAscending"))
        return soAscending;
    if (AText == QLatin1String("soDescending"))
        return soDescending;
    return soNone;
}

// The ini key of one column's setting: "ColumnWidth" and 2 give "ColumnWidth2".
QString Key(const char *AName, int AIndex) { return QLatin1String(AName) + QString::number(AIndex); }

} // namespace

TZelVTL::TZelVTL(QWidget *AOwner) : TreeList(AOwner)
{
    ZelStringsLinked();
    LookAndFeelOf(this).SetNativeStyle(false);
    setAlternatingRowColors(false);
}

TZelVTL::~TZelVTL() { FSelectedNodes.reset(); }

void TZelVTL::SetZelVTLOptions(const TZelVTLOptions &AValue)
{
    FZelVTLOptions = AValue;
    const bool horz = AValue.count(zvoShowHorzGridLines), vert = AValue.count(zvoShowVertGridLines);
    // Two independent options become one grid-line value: both set give tlglBoth, only the
    // vertical one gives tlglVert, neither gives tlglNone.
    SetGridLines(horz && vert ? tlglBoth : horz ? tlglHorz : vert ? tlglVert : tlglNone);
    viewport()->update();
}

// ---- Modes

void TZelVTL::BeginMode(TTreeMode AMode)
{
    // The mode is set before updates are held back, and EndMode undoes both in the opposite order.
    FMode.insert(AMode);
    BeginUpdate();
}

// Sorts, ends the update and only then erases the mode, so the sort and whatever EndUpdate sets
// off still see the mode. Afterwards the focused node is brought back into view, since sorting or
// deleting may have moved it.
void TZelVTL::EndMode(TTreeMode AMode, const std::function<void()> &ASort)
{
    // A comparison handler that throws still ends the batch.
    try {
        if (ASort)
            ASort();
    } catch (...) {
        EndUpdate();
        FMode.erase(AMode);
        throw;
    }
    EndUpdate();
    FMode.erase(AMode);
    if (TreeListNode *focused = FocusedNode())
        focused->MakeVisible();
}

void TZelVTL::BeginAdd() { BeginMode(tmAdding); }
void TZelVTL::BeginDelete() { BeginMode(tmDeleting); }
void TZelVTL::BeginEdit() { BeginMode(tmEditing); }
void TZelVTL::BeginSelection() { BeginMode(tmSelecting); }

void TZelVTL::EndAdd() { EndMode(tmAdding, [this] { AlphaSort(true); }); }
// Removing nodes leaves the others in their order, so no sort is needed.
void TZelVTL::EndDelete() { EndMode(tmDeleting, nullptr); }
void TZelVTL::EndEdit() { EndMode(tmEditing, [this] { AlphaSort(false); }); }

void TZelVTL::EndSelection()
{
    // The sort runs while tmSelecting is still set, so DoCompare treats all nodes as equal.
    EndMode(tmSelecting, [this] { AlphaSort(false); });
    // Must follow EndMode: while tmSelecting is set, DoSelectionChanged swallows the notification.
    // This call reports the whole batch once.
    DoSelectionChanged();
}

// ---- Comparison

int TZelVTL::DoCompare(TreeListNode *ANode1, TreeListNode *ANode2)
{
    // Sorting while selecting keeps the order: equal nodes stay where they are.
    if (FMode.count(tmSelecting))
        return 0;
    if (SortedColumns().empty())
        return TreeList::DoCompare(ANode1, ANode2);
    // Only the first sorted column decides; further sorted columns do not break ties.
    TreeListColumn *column = SortedColumns().front();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Item 9" comes before "Item 10".
    collator.setNumericMode(true);
    int compare = collator.compare(column->DisplayText(ANode1), column->DisplayText(ANode2));
    bool orderHandled = false;
    DoCompareColumn(column, ANode1, ANode2, compare, orderHandled);
    // A descending column turns 1 into -1. A handler that sets AOrderHandled has already allowed
    // for the direction, so its result is used as it is.
    if (!orderHandled && column->GetSortOrder() == soDescending)
        compare = -compare;
    return compare;
}

void TZelVTL::DoCompareColumn(TreeListColumn *AColumn, TreeListNode *ANode1, TreeListNode *ANode2, int &ACompare,
                              bool &AOrderHandled)
{
    if (OnCompareColumn)
        OnCompareColumn(AColumn, ANode1, ANode2, ACompare, AOrderHandled);
}

void TZelVTL::DoGetEmptyMessage(TreeList *ASender, QPainter &ACanvas, QString &AEmptyMessage, int &AEmptyImageIndex)
{
    if (OnGetEmptyMessage)
        OnGetEmptyMessage(ASender, ACanvas, AEmptyMessage, AEmptyImageIndex);
}

// ---- Deletion

void TZelVTL::DoDeleteNode(TreeListNode *ANode)
{
    // The base runs first, as the node's data is still needed below and must not be freed before
    // the base has finished with the node.
    TreeList::DoDeleteNode(ANode);
    // An object held by several nodes is freed with the last of them, so it is freed once and
    // no node that stays keeps a freed object.
    TObject *data = ANode->Data();
    // Both the option and the deleting mode are required. Nodes removed outside a delete batch or
    // DeleteSelection leave their objects alive, which lets a tree be cleared and refilled from
    // the same objects.
    if (FZelVTLOptions.count(zvoFreeOnDelete) && FMode.count(tmDeleting) && data && DataUseCount(data) == 1)
        delete data;
}

// Sets the deleting mode around the base's deletion, so that DoDeleteNode may free the data even
// when the caller opened no batch.
void TZelVTL::DeleteSelection()
{
    // Inside a delete batch the mode stays set afterwards, so the batch's later deletions still
    // free their data.
    const bool wasDeleting = FMode.count(tmDeleting);
    FMode.insert(tmDeleting);
    try {
        TreeList::DeleteSelection();
    } catch (...) {
        // A failed deletion must not leave the mode set, or later removals outside a batch would
        // free their data too.
        if (!wasDeleting)
            FMode.erase(tmDeleting);
        throw;
    }
    if (!wasDeleting)
        FMode.erase(tmDeleting);
}

std::vector<TreeListNode *> TZelVTL::GetDeletingNodes()
{
    // The selection only: a focused node that is not selected stays.
    return SelectionList();
}

void TZelVTL::DoSelectionChanged()
{
    // During a selection batch the individual changes stay silent; EndSelection sends one
    // notification for them.
    if (!FMode.count(tmSelecting))
        TreeList::DoSelectionChanged();
}

// ---- Nodes

TreeListNode *TZelVTL::AddChild(TreeListNode *AParent, TObject *AData, bool ASelectNode)
{
    TreeListNode *node = AddNode(AParent, AData, tlamAddChild);
    if (ASelectNode) {
        node->SetFocused(true);
        node->MakeVisible();
    }
    return node;
}

// Searches forward from the root, collapsed branches included, and focuses the node it finds. Pass
// false for ASelectNode to look a node up without moving the focus.
TreeListNode *TZelVTL::Find(TObject *AData) { return Find(AData, Root(), false, true, true); }

TreeListNode *TZelVTL::Find(TObject *AData, bool ASelectNode) { return Find(AData, Root(), false, true, ASelectNode); }

TreeListNode *TZelVTL::Find(TObject *AData, TreeListNode *AStart, bool AExpandedOnly, bool AForward, bool ASelectNode)
{
    // The base is told not to select, because focusing and scrolling are done below. A null AStart
    // means the root.
    TreeListNode *node = TreeList::Find([AData](TreeListNode *ANode) { return ANode->Data() == AData; },
                                        AStart ? AStart : Root(), AExpandedOnly, AForward, false);
    if (node && ASelectNode) {
        node->SetFocused(true);
        node->MakeVisible();
    }
    return node;
}

void TZelVTL::ClearChecked()
{
    for (TreeListNode *node = TopNode(); node; node = node->GetNext())
        node->SetChecked(false);
}

// An empty tree has no unchecked node and therefore counts as all checked.
bool TZelVTL::AllChecked() const
{
    for (TreeListNode *node = TopNode(); node; node = node->GetNext())
        if (!node->Checked())
            return false;
    return true;
}

TreeListNode *TZelVTL::GetFirstSelected() const { return SelectionCount() > 0 ? Selections(0) : nullptr; }

// Flips the selection of the nodes whose data AClass accepts; the others keep their state. The
// batch turns the many changes into one notification.
void TZelVTL::InvertSelection(TClass AClass)
{
    BeginSelection();
    try {
        for (TreeListNode *node = TopNode(); node; node = node->GetNext())
            if (AClass.Accepts(node->Data()))
                node->SetSelected(!node->Selected());
    } catch (...) {
        // The batch is closed before the error goes on; otherwise updates would stay held back and
        // selection changes silent.
        EndSelection();
        throw;
    }
    EndSelection();
}

void TZelVTL::SelectAllNodes(TClass AClass)
{
    BeginSelection();
    try {
        // The old selection goes first, nodes of other classes included, so the result holds
        // accepted nodes only.
        ClearSelection();
        // The visible nodes are the most that can be appended, so the space is reserved once.
        ReserveSelection(VisibleCount());
        for (TreeListNode *node = FirstVisibleNode(); node; node = node->GetNextVisible())
            if (AClass.Accepts(node->Data()) && CanSelectNode(node))
                AppendToSelection(node);
        if (OnSelectAllNodes)
            OnSelectAllNodes(this);
    } catch (...) {
        EndSelection();
        throw;
    }
    EndSelection();
}

void TZelVTL::SelectAllNodes()
{
    SelectAllNodes(TClass());
    if (OnSelectAllNodes)
        OnSelectAllNodes(this);
}

// No key leads to a node here, so with this lookup RestoreSelectedNodes only clears the selection.
TreeListNode *TZelVTL::FindNodeByKey(const QString &) { return nullptr; }

QString TZelVTL::GetStoreName() const { return objectName(); }

// ---- Keeping state

void TZelVTL::SaveNodes(std::vector<std::unique_ptr<TNodeValue>> &ANodesList)
{
    // Entries are appended; what ANodesList already holds stays in it.
    for (TreeListNode *node = TopNode(); node; node = node->GetNext()) {
        try {
            ANodesList.push_back(std::make_unique<TNodeValue>(node->Data(), node->Expanded()));
        } catch (const std::exception &) {
            // One node that cannot be kept does not stop the others.
        }
    }
}

// Looks each entry's node up by its data object rather than by node, so the nodes may have been
// rebuilt since SaveNodes as long as they carry the same objects. Entries without an object, or
// whose object is no longer in the tree, are skipped.
void TZelVTL::ReloadNodes(const std::vector<std::unique_ptr<TNodeValue>> &ANodesList)
{
    for (const auto &value : ANodesList)
        if (value && value->ObjectNode())
            if (TreeListNode *node = FindNodeByData(this, value->ObjectNode(), nullptr, false))
                node->SetExpanded(value->Expanded());
}

// Writes the keys of the selected nodes to AList or, when it is null, to a list the tree keeps for
// RestoreSelectedNodes. Nodes whose data is no INodeKeyProvider are left out, as they could not be
// found again.
void TZelVTL::SaveSelectedNodes(QStringList *AList)
{
    QStringList *target = AList;
    if (!target) {
        if (!FSelectedNodes)
            FSelectedNodes = std::make_unique<QStringList>();
        target = FSelectedNodes.get();
    }
    target->clear();
    for (TreeListNode *node : SelectionList())
        if (auto *provider = dynamic_cast<INodeKeyProvider *>(node->Data()))
            target->append(provider->GetNodeKey());
}

// Replaces the selection by the nodes of the saved keys, from AList or, when it is null, from the
// tree's own list. The own list is dropped in every case, even when AList was given or an error
// occurs, so it serves one restore only.
void TZelVTL::RestoreSelectedNodes(QStringList *AList, bool AExpandParentIfSelected)
{
    try {
        ClearSelection();
        const QStringList *source = AList ? AList : FSelectedNodes.get();
        if (source)
            for (const QString &key : *source) {
                TreeListNode *node = FindNodeByKey(key);
                // A key whose node has gone or is not visible is passed over, and the remaining
                // keys are still restored.
                if (!node || !node->Visible())
                    continue;
                node->SetSelected(true);
                TreeListNode *parent = node->Parent();
                // Only the direct parent is expanded, not the ancestors above it; the root is left
                // out.
                if (AExpandParentIfSelected && parent && !parent->IsRoot() && !parent->Expanded())
                    parent->SetExpanded(true);
            }
    } catch (...) {
        FSelectedNodes.reset();
        throw;
    }
    FSelectedNodes.reset();
}

void TZelVTL::SaveToIni(TCustomIniFile *AIniFile, const QString &ASection)
{
    if (!AIniFile)
        return;
    AIniFile->WriteInteger(ASection, QStringLiteral("ColumnCount"), ColumnCount());
    // Settings are numbered by the column's place in Columns, while its displayed position is a
    // value of its own, ColumnIndex. A column moved by the user thus keeps its key numbers.
    for (int i = 0; i < ColumnCount(); ++i) {
        TreeListColumn *column = Columns(i);
        AIniFile->WriteString(ASection, Key("ColumnSortOrder", i), SortOrderToText(column->GetSortOrder()));
        AIniFile->WriteInteger(ASection, Key("ColumnWidth", i), column->Width());
        AIniFile->WriteBool(ASection, Key("ColumnVisible", i), column->Visible());
        AIniFile->WriteInteger(ASection, Key("ColumnIndex", i), column->ColIndex());
    }
}

void TZelVTL::LoadFromIni(TCustomIniFile *AIniFile, const QString &ASection)
{
    if (!AIniFile)
        return;
    // The saved count only limits the loop; a count beyond the columns there are costs nothing.
    const int count = std::min(AIniFile->ReadInteger(ASection, QStringLiteral("ColumnCount"), 0), ColumnCount());
    // With 5 columns a saved count of 7 restores 0 to 4, and a count of 3 leaves the last two as
    // they are. A missing count reads as 0 and changes nothing.
    for (int i = 0; i < count; ++i) {
        TreeListColumn *column = Columns(i);
        // A missing sort order resets the column to unsorted, whereas a missing width, visibility
        // or position keeps the current value.
        column->SetSortOrder(TextToSortOrder(AIniFile->ReadString(ASection, Key("ColumnSortOrder", i), QStringLiteral("soNone"))));
        column->SetWidth(AIniFile->ReadInteger(ASection, Key("ColumnWidth", i), column->Width()));
        column->SetVisible(AIniFile->ReadBool(ASection, Key("ColumnVisible", i), column->Visible()));
        column->SetColIndex(AIniFile->ReadInteger(ASection, Key("ColumnIndex", i), column->ColIndex()));
    }
}

// ---- Controller, painter, popup

std::unique_ptr<TreeListController> TZelVTL::CreateController() { return std::make_unique<TZelVTLController>(*this); }

std::unique_ptr<TreeListPainter> TZelVTL::CreatePainter() { return std::make_unique<TZelVTLPainter>(*this); }

// Home and End without Ctrl go to the first or last visible node here, and Delete is held back
// from the base controller. All other keys, and Home and End with Ctrl, get the base's handling.
bool TZelVTLController::KeyDown(TreeListNode *AFocusedNode, int &AKey, Qt::KeyboardModifiers AShift)
{
    const bool ctrl = AShift & Qt::ControlModifier;
    if ((AKey == Qt::Key_End || AKey == Qt::Key_Home) && !ctrl) {
        TreeListNode *node = AKey == Qt::Key_End ? Owner().LastVisibleNode() : Owner().FirstVisibleNode();
        // With no visible node there is nowhere to go, yet the key still does not reach the base.
        if (node) {
            node->MakeVisible();
            SelectNode(node, AShift);
        }
        return false;
    }
    if (AKey == Qt::Key_Delete)
        return false;
    return TreeListController::KeyDown(AFocusedNode, AKey, AShift);
}

std::unique_ptr<ColumnsCustomizationPopup> TZelVTLController::CreateColumnsCustomizationPopup()
{
    return std::make_unique<TZelVTLColumnsCustomizationPopup>(Owner());
}

void TZelVTLPainter::CustomDrawCell(QPainter &ACanvas, TreeListCellViewInfo &AViewInfo, bool &ADone)
{
    auto &tree = static_cast<TZelVTL &>(Owner());
    ADone = false;
    if (tree.OnCustomDrawBackgroundCell)
        tree.OnCustomDrawBackgroundCell(&tree, ACanvas, AViewInfo, ADone);
    // The base draws everything but the background of a tree without visible nodes, and also
    // whatever the handler has already marked as done.
    if (ADone || AViewInfo.Kind != ckBackground || tree.VisibleCount() > 0) {
        TreeListPainter::CustomDrawCell(ACanvas, AViewInfo, ADone);
        return;
    }
    QString message;
    int imageIndex = -1;
    tree.DoGetEmptyMessage(&tree, ACanvas, message, imageIndex);
    // A handler that leaves the message empty gets the standard text. To show no message at all it
    // returns a single blank, which leaves ADone false.
    if (message.isEmpty())
        message = ResourceStrings::Load(rsZelNoItems);
    if (message == QLatin1String(" "))
        return;
    // ADone is set below, so the background has to be painted here, before the text. Pen and font
    // are set after the handler ran, so its own changes to them do not affect the message.
    ACanvas.fillRect(AViewInfo.VisibleRect, AViewInfo.BrushColor);
    const LookAndFeelPainter *painter = RootLookAndFeel().Painter();
    ACanvas.setPen(ColorToQColor(painter ? painter->DefaultEditorTextColor(true) : clGrayText));
    ACanvas.setFont(AViewInfo.Font);
    // Centred both ways; "&" is plain text, long lines are neither wrapped nor shortened.
    ACanvas.drawText(AViewInfo.VisibleRect, Qt::AlignCenter, message);
    ADone = true;
}

// Orders bands as they are displayed: negative when X comes before Y. No band comes before any
// band, and a band comes before those nested in it. Otherwise the two ancestor chains are compared
// from the outermost band down, and the first level at which they part decides. Two children of
// one parent with ColIndex 2 and 5 give -3.
int CompareBands(const TreeListBand *X, const TreeListBand *Y)
{
    if (X == Y)
        return 0;
    if (!X || !Y)
        return X ? 1 : -1;
    // Nesting is settled first, because one chain would then be the beginning of the other and the
    // level loop would find no difference.
    for (const TreeListBand *b = X->ParentBand(); b; b = b->ParentBand())
        if (b == Y)
            return 1;
    for (const TreeListBand *b = Y->ParentBand(); b; b = b->ParentBand())
        if (b == X)
            return -1;
    auto chain = [](const TreeListBand *ABand) {
        std::vector<const TreeListBand *> bands;
        // Inserting at the front turns the walk from child to parent into a list that starts with
        // the outermost band.
        for (const TreeListBand *b = ABand; b; b = b->ParentBand())
            bands.insert(bands.begin(), b);
        return bands;
    };
    const auto xs = chain(X), ys = chain(Y);
    for (std::size_t level = 0; level < xs.size() && level < ys.size(); ++level) {
        if (xs[level] == ys[level])
            continue;
        if (const int byPlace = xs[level]->ColIndex() - ys[level]->ColIndex())
            return byPlace;
        // Equal positions fall back on the band's index.
        return xs[level]->Index() - ys[level]->Index();
    }
    return 0;
}

// Compares by band, then row, then position in the row, and finally by item index, each step only
// on a tie in those before. In one band, row 0 at position 4 precedes row 1 at position 0, since
// the rows already give -1.
int CompareColumnPositions(const TreeListColumn *A, const TreeListColumn *B)
{
    if (A == B)
        return 0;
    int result = A->Band() ? CompareBands(A->Band(), B->Band()) : 0;
    if (result == 0)
        result = A->RowIndex() - B->RowIndex();
    if (result == 0)
        result = A->ColIndex() - B->ColIndex();
    if (result == 0)
        result = A->ItemIndex() - B->ItemIndex();
    return result;
}

void TZelVTLColumnsCustomizationPopup::InitItems()
{
    std::vector<CustomizationItem> &items = ItemsToFill();
    items.clear();
    // Sorting is off while the list is filled in display order; the tree's option decides at the
    // end whether it is switched on.
    SetSorted(false);
    std::vector<TreeListColumn *> columns;
    for (int i = 0; i < Owner().ColumnCount(); ++i) {
        TreeListColumn *column = Owner().Columns(i);
        // Offers only columns that may be customized, are not hidden by option and sit in a band
        // that is actually visible. Columns currently not shown are offered too, and their Visible
        // state goes into the item.
        if (column->Options().Customizing && !column->Options().Hidden && column->Band() && column->Band()->ActuallyVisible())
            columns.push_back(column);
    }
    std::stable_sort(columns.begin(), columns.end(),
                     [](TreeListColumn *A, TreeListColumn *B) { return CompareColumnPositions(A, B) < 0; });
    for (TreeListColumn *column : columns) {
        // A caption supplied by the column's properties takes precedence over the column's own.
        const auto *provider = dynamic_cast<const IColumnCaptionProvider *>(column->Properties());
        items.push_back({provider ? provider->GetColumnCaption() : column->Caption(), column, column->Visible()});
    }
    SetSorted(Owner().ColumnsQuickCustomizationSorted());
}
