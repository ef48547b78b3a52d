#pragma once

// The shared library's tree list: modes that bracket batches of adding, deleting, editing and
// selecting, grid-line options, searches by data object, helpers for checked and selected
// nodes, a comparison hook for the sorted column, the freeing of node data on deletion, the
// empty-list message, End and Home to the last and first node, no deletion by key, the columns
// customization popup in position order, and the keeping of expansion, selection and column
// layout.

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "controls/TreeList.h"
#include "controls/untVTLCommon.h"
#include "foundation/System.h"

class QPainter;
class TCustomIniFile;
class TZelVTL;

enum TTreeMode { tmAdding, tmClearing, tmDeleting, tmEditing, tmSelecting };
using TTreeModes = std::set<TTreeMode>;

// Sender is the sorted column. ACompare comes in as the column's texts compared in ascending
// sense; a handler gives its own ascending comparison, or sets AOrderHandled when its result
// already accounts for the direction.
using TOnCompareColumn = std::function<void(plat::TreeListColumn *Sender, plat::TreeListNode *ANode1,
                                            plat::TreeListNode *ANode2, int &ACompare, bool &AOrderHandled)>;
using TOnGetEmptyMessage =
    std::function<void(plat::TreeList *Sender, QPainter &ACanvas, QString &AEmptyMessage, int &AEmptyImageIndex)>;
using TOnSelectAllNodes = std::function<void(TZelVTL *Sender)>;

// One node's expansion, kept by its data object across a refill of the tree.
class TNodeValue {
public:
    TNodeValue(TObject *AObjectNode, bool AExpanded) : FExpanded(AExpanded), FObjectNode(AObjectNode) {}

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool AValue) { FExpanded = AValue; }
    // Not owned.
    TObject *ObjectNode() const { return FObjectNode; }
    void SetObjectNode(TObject *AValue) { FObjectNode = AValue; }

private:
    bool FExpanded;
    TObject *FObjectNode;
};

// Implemented by node data that can name itself across a refill (for the saved selection).
class INodeKeyProvider {
public:
    virtual ~INodeKeyProvider() = default;
    virtual QString GetNodeKey() const = 0;
};

// Implemented by a column's properties that give the column's caption in the customization
// popup.
class IColumnCaptionProvider {
public:
    virtual ~IColumnCaptionProvider() = default;
    virtual QString GetColumnCaption() const = 0;
};

class TZelVTL : public plat::TreeList {
public:
    explicit TZelVTL(QWidget *AOwner = nullptr);
    ~TZelVTL() override;

    // A node holding AData as the last child of AParent (a top-level node without a parent);
    // with ASelectNode it is focused and scrolled into view.
    plat::TreeListNode *AddChild(plat::TreeListNode *AParent, TObject *AData, bool ASelectNode);

    void BeginAdd();
    void BeginDelete();
    void BeginEdit();
    void BeginSelection();
    // Adding ends with a sort of every level, editing and selecting with a sort of the top
    // level; then the focused node is scrolled into view. A selection batch ends with one
    // selection-changed notification.
    void EndAdd();
    void EndDelete();
    void EndEdit();
    void EndSelection();

    void ClearChecked();
    // Finds the first node holding AData in tree order and focuses it.
    plat::TreeListNode *Find(TObject *AData);
    plat::TreeListNode *Find(TObject *AData, bool ASelectNode);
    // From AStart (the whole tree when none), forwards or backwards, through shown nodes only
    // when AExpandedOnly; AStart itself counts.
    plat::TreeListNode *Find(TObject *AData, plat::TreeListNode *AStart, bool AExpandedOnly, bool AForward,
                             bool ASelectNode);
    using plat::TreeList::Find;
    plat::TreeListNode *GetFirstSelected() const;
    // Toggles the selection of every node whose data is of AClass (every node when empty).
    void InvertSelection(TClass AClass = TClass());
    // Selects every node shown whose data is of AClass; fires OnSelectAllNodes, and the form
    // without a class fires it once more afterwards.
    void SelectAllNodes();
    virtual void SelectAllNodes(TClass AClass);

    virtual void DoCompareColumn(plat::TreeListColumn *AColumn, plat::TreeListNode *ANode1, plat::TreeListNode *ANode2,
                                 int &ACompare, bool &AOrderHandled);
    virtual void DoGetEmptyMessage(plat::TreeList *ASender, QPainter &ACanvas, QString &AEmptyMessage,
                                   int &AEmptyImageIndex);
    // Maps a saved key to its node: none here; a descendant knows its keys.
    virtual plat::TreeListNode *FindNodeByKey(const QString &AKey);
    // The control's object name.
    virtual QString GetStoreName() const;

    // ---- Keeping state
    // Appends one value per node, in tree order through every node.
    void SaveNodes(std::vector<std::unique_ptr<TNodeValue>> &ANodesList);
    // Gives the first node of each value's object its saved expansion.
    void ReloadNodes(const std::vector<std::unique_ptr<TNodeValue>> &ANodesList);
    // The keys of the selected nodes, in selection order, into AList (the tree list's own
    // list when none).
    virtual void SaveSelectedNodes(QStringList *AList);
    // Selects the nodes of the keys in AList (the tree list's own list when none); the own list
    // is gone afterwards.
    virtual void RestoreSelectedNodes(QStringList *AList, bool AExpandParentIfSelected);
    // The column layout under ASection: "ColumnCount", then per column "ColumnSortOrder%d",
    // "ColumnWidth%d", "ColumnVisible%d", "ColumnIndex%d". Nothing without an ini file.
    virtual void SaveToIni(TCustomIniFile *AIniFile, const QString &ASection);
    virtual void LoadFromIni(TCustomIniFile *AIniFile, const QString &ASection);

    const TZelVTLOptions &ZelVTLOptions() const { return FZelVTLOptions; }
    void SetZelVTLOptions(const TZelVTLOptions &AValue);
    // Every node checked; true for an empty tree.
    bool AllChecked() const;
    // Kept for its readers; nothing sets it.
    plat::TreeListNode *LastFocusedNode() const { return FLastFocusedNode; }
    const TTreeModes &Mode() const { return FMode; }

    TOnCompareColumn OnCompareColumn;
    TOnGetEmptyMessage OnGetEmptyMessage;
    TOnSelectAllNodes OnSelectAllNodes;

    void DeleteSelection() override;

protected:
    std::unique_ptr<plat::TreeListController> CreateController() override;
    std::unique_ptr<plat::TreeListPainter> CreatePainter() override;
    int DoCompare(plat::TreeListNode *ANode1, plat::TreeListNode *ANode2) override;
    void DoDeleteNode(plat::TreeListNode *ANode) override;
    void DoSelectionChanged() override;
    std::vector<plat::TreeListNode *> GetDeletingNodes() override;

private:
    void BeginMode(TTreeMode AMode);
    void EndMode(TTreeMode AMode, const std::function<void()> &ASort);

    TZelVTLOptions FZelVTLOptions;
    plat::TreeListNode *FLastFocusedNode = nullptr;
    std::unique_ptr<QStringList> FSelectedNodes;
    TTreeModes FMode;
};

// End and Home go to the last and first node shown (Ctrl+End and Ctrl+Home as the view does);
// Delete deletes nothing.
class TZelVTLController : public plat::TreeListController {
public:
    using plat::TreeListController::TreeListController;
    bool KeyDown(plat::TreeListNode *AFocusedNode, int &AKey, Qt::KeyboardModifiers AShift) override;

protected:
    std::unique_ptr<plat::ColumnsCustomizationPopup> CreateColumnsCustomizationPopup() override;
};

// Writes the empty-list message in the middle of a tree list that shows no node.
class TZelVTLPainter : public plat::TreeListPainter {
public:
    using plat::TreeListPainter::TreeListPainter;
    void CustomDrawCell(QPainter &ACanvas, plat::TreeListCellViewInfo &AViewInfo, bool &ADone) override;
};

// Lists the customizable columns of visible bands in position order, under the captions that
// their properties may give.
class TZelVTLColumnsCustomizationPopup : public plat::ColumnsCustomizationPopup {
public:
    using plat::ColumnsCustomizationPopup::ColumnsCustomizationPopup;

protected:
    void InitItems() override;
};

// Position order of columns: band, then row, then place in the row, then collection index.
int CompareColumnPositions(const plat::TreeListColumn *A, const plat::TreeListColumn *B);
// Order of bands: an ancestor before its descendants; otherwise by place, then collection
// index, at the first level where their ancestors differ.
int CompareBands(const plat::TreeListBand *X, const plat::TreeListBand *Y);
