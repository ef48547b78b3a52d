/*
 * Exercises TZelVTL by filling small trees in code and then searching, deleting, selecting,
 * sorting, checking and refilling them, without showing a window. Much of it turns on batches: a
 * Begin and End pair holds a mode in Mode(), and that mode decides whether node data is freed, how
 * many notifications are sent and which levels are sorted at the end. Node data comes from small
 * classes that count their destruction or carry a key. The layout tests save the columns of a tree
 * to an ini section and load them into a tree, where columns are matched by their number.
 */
#include <memory>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ZelVTL.h"
#include "foundation/IniFiles.h"

using namespace plat;

namespace {

// Node data that counts how often objects of its class are freed.
class Counted : public TObject {
public:
    explicit Counted(QString AName = QString()) : Name(std::move(AName)) {}
    // Counts local objects too, when they go out of scope at the end of a test. A test that checks
    // the count therefore has to reset it first.
    ~Counted() override { ++Freed; }
    QString Name;
    // Shared by all tests in the process and not reset between them.
    static int Freed;
};
int Counted::Freed = 0;

// Node data for the class filters: Other must be left out by a filter for Counted, while
// DerivedCounted must be taken in.
class Other : public TObject {};
class DerivedCounted : public Counted {};

// Node data with a key for the saved selection.
class Keyed : public TObject, public INodeKeyProvider {
public:
    explicit Keyed(QString AKey) : Key(std::move(AKey)) {}
    QString GetNodeKey() const override { return Key; }
    QString Key;
};

// A tree list that maps keys to the nodes of Keyed data.
class KeyedVTL : public TZelVTL {
public:
    // Walks all nodes in tree order, into collapsed groups as well, and returns the first match or
    // null. Nodes without data, or with data of another class, are passed over because the cast
    // then gives null. TZelVTL itself finds no node for a key, so restoring a selection needs this
    // override.
    TreeListNode *FindNodeByKey(const QString &AKey) override
    {
        for (TreeListNode *n = TopNode(); n; n = n->GetNext())
            if (auto *k = dynamic_cast<Keyed *>(n->Data()); k && k->Key == AKey)
                return n;
        return nullptr;
    }
};

// A tree with one column whose texts are the node's first text.
std::unique_ptr<TZelVTL> MakeTree()
{
    auto tree = std::make_unique<TZelVTL>();
    tree->CreateColumn()->SetCaption(QStringLiteral("Name"));
    return tree;
}

// A null parent puts the node at the top level. The tree owns the returned node; what becomes of
// AData when the node is deleted depends on zvoFreeOnDelete and the tree's mode. The node is added
// unselected.
TreeListNode *Add(TZelVTL &ATree, TreeListNode *AParent, const QString &AText, TObject *AData = nullptr)
{
    TreeListNode *node = ATree.AddChild(AParent, AData, false);
    node->SetTexts(0, AText);
    return node;
}

// Goes along the children of the invisible root, so nested nodes are left out and the order is
// that of the siblings.
QStringList TopTexts(const TreeList &ATree)
{
    QStringList texts;
    for (TreeListNode *n = ATree.Root()->getFirstChild(); n; n = n->getNextSibling())
        texts << n->Texts(0);
    return texts;
}

// Keeps the order of the selection list, which is the order in which the nodes were selected and
// need not be their order in the tree.
QStringList SelectedTexts(const TreeList &ATree)
{
    QStringList texts;
    for (TreeListNode *n : ATree.SelectionList())
        texts << n->Texts(0);
    return texts;
}

} // namespace

TEST(ZelVTL, GridLinesFollowTheOptions)
{
    const struct {
        const char *Name;
        TZelVTLOptions Options;
        GridLines Expected;
    } rows[] = {
        {"both", {zvoShowHorzGridLines, zvoShowVertGridLines}, tlglBoth},
        {"horizontal only", {zvoShowHorzGridLines, zvoFreeOnDelete}, tlglHorz},
        {"vertical only", {zvoShowVertGridLines}, tlglVert},
        {"none", {}, tlglNone},
        {"others only", {zvoHighlightChildNodes, zvoUpdateSelected}, tlglNone},
    };
    auto tree = MakeTree();
    // One tree serves all rows, so each row also has to remove the lines switched on by the row
    // before it.
    for (const auto &row : rows) {
        tree->SetZelVTLOptions(row.Options);
        EXPECT_EQ(tree->GetGridLines(), row.Expected) << row.Name;
        EXPECT_EQ(tree->ZelVTLOptions(), row.Options) << row.Name;
    }
}

TEST(ZelVTL, FindFocusesOnlyWhenAsked)
{
    auto tree = MakeTree();
    Counted a, b;
    TreeListNode *group = Add(*tree, nullptr, QStringLiteral("group"));
    Add(*tree, group, QStringLiteral("a"), &a);
    TreeListNode *nb = Add(*tree, group, QStringLiteral("b"), &b);

    // With false the search has no side effects: no focus, no selection, and the group around the
    // found node stays collapsed. Without the argument all three change.
    EXPECT_EQ(tree->Find(&b, false), nb);
    EXPECT_EQ(tree->FocusedNode(), nullptr);
    EXPECT_FALSE(group->Expanded());

    EXPECT_EQ(tree->Find(&b), nb);
    EXPECT_EQ(tree->FocusedNode(), nb);
    EXPECT_TRUE(nb->Selected());
    EXPECT_TRUE(group->Expanded()) << "the found node is made visible";

    // Backwards from the last node, through shown nodes only.
    group->Collapse(false);
    // This call and the next differ in the third argument alone. True limits the search to shown
    // nodes and so misses b in the collapsed group; false finds it there.
    EXPECT_EQ(tree->Find(&b, nullptr, true, false, false), nullptr);
    EXPECT_EQ(tree->Find(&b, nullptr, false, false, false), nb);
    // True as the fourth argument searches forwards from the given node, and the search does not
    // start over at the top.
    EXPECT_EQ(tree->Find(&a, nb, false, true, false), nullptr) << "a lies before the start";
}

TEST(ZelVTL, FindNodeByDataSkipsTheStartAndFindsTheFirstOfDuplicates)
{
    auto tree = MakeTree();
    Counted x, y;
    TreeListNode *group = Add(*tree, nullptr, QStringLiteral("group"));
    TreeListNode *first = Add(*tree, group, QStringLiteral("first"), &x);
    TreeListNode *second = Add(*tree, nullptr, QStringLiteral("second"), &x);
    Add(*tree, nullptr, QStringLiteral("other"), &y);

    // The walk goes depth first, so the node inside the group comes before the top-level node that
    // holds the same object.
    EXPECT_EQ(FindNodeByData(tree.get(), &x, nullptr, false), first) << "through the collapsed group";
    EXPECT_EQ(FindNodeByData(tree.get(), &x, first, false), second);
    // The first node holds the object too, so null also shows that the search does not wrap round
    // to the top.
    EXPECT_EQ(FindNodeByData(tree.get(), &x, second, false), nullptr) << "never the start node itself";
    EXPECT_EQ(tree->FocusedNode(), nullptr);
    EXPECT_EQ(FindNodeByData(tree.get(), &y, nullptr, true)->Texts(0), QStringLiteral("other"));
    EXPECT_EQ(tree->FocusedNode()->Texts(0), QStringLiteral("other"));
}

TEST(ZelVTL, FreeOnDeleteFreesEachObjectOnceAndOnlyInADeletionMode)
{
    auto tree = MakeTree();
    tree->SetZelVTLOptions({zvoFreeOnDelete});
    Counted::Freed = 0;

    // Outside a deletion mode the object lives on.
    Counted kept;
    Add(*tree, nullptr, QStringLiteral("outside"), &kept)->Delete();
    EXPECT_EQ(Counted::Freed, 0);

    // Inside a batch: freed; a node without data frees nothing; an object held by two nodes is
    // freed once, with the last of them.
    TreeListNode *single = Add(*tree, nullptr, QStringLiteral("single"), new Counted);
    TreeListNode *empty = Add(*tree, nullptr, QStringLiteral("empty"));
    // Two nodes share this object. Freeing it with dup1 would leave dup2 with a dangling pointer,
    // and freeing it with each of them would destroy it twice.
    auto *shared = new Counted;
    TreeListNode *dup1 = Add(*tree, nullptr, QStringLiteral("dup1"), shared);
    TreeListNode *dup2 = Add(*tree, nullptr, QStringLiteral("dup2"), shared);
    // Starts at -1 so that an event that did not come differs from a count of 0.
    int freedAtDup1 = -1;
    tree->OnDeletion = [&](TreeList *, TreeListNode *ANode) {
        if (ANode == dup2)
            freedAtDup1 = Counted::Freed;
    };
    tree->BeginDelete();
    single->Delete();
    EXPECT_EQ(Counted::Freed, 1);
    empty->Delete();
    dup1->Delete();
    EXPECT_EQ(Counted::Freed, 1) << "dup2 still holds the object";
    dup2->Delete();
    tree->EndDelete();
    // The event for dup2 saw a count of 1, so OnDeletion runs before the data is freed and a
    // handler can still use the object.
    EXPECT_EQ(freedAtDup1, 1);
    EXPECT_EQ(Counted::Freed, 2);
    EXPECT_TRUE(tree->Mode().empty());

    // A group's children go with it.
    TreeListNode *group = Add(*tree, nullptr, QStringLiteral("group"), new Counted);
    Add(*tree, group, QStringLiteral("child"), new Counted);
    tree->BeginDelete();
    group->Delete();
    tree->EndDelete();
    // The count stood at 2; the group's object and the child's object add one each, although
    // Delete was called for the group alone.
    EXPECT_EQ(Counted::Freed, 4);
}

TEST(ZelVTL, DeletingTheSelectionInsideABatchKeepsTheBatchsMode)
{
    auto tree = MakeTree();
    tree->SetMultiSelect(true);
    tree->SetZelVTLOptions({zvoFreeOnDelete});
    Counted::Freed = 0;
    TreeListNode *a = Add(*tree, nullptr, QStringLiteral("a"), new Counted);
    TreeListNode *later = Add(*tree, nullptr, QStringLiteral("later"), new Counted);
    a->SetSelected(true);

    tree->BeginDelete();
    // DeleteSelection enters a deletion mode of its own. If it cleared the mode when done, the
    // batch around it would lose its mode as well, and the object of "later" would not be freed.
    tree->DeleteSelection();
    EXPECT_TRUE(tree->Mode().count(tmDeleting));
    later->Delete();
    tree->EndDelete();
    EXPECT_EQ(Counted::Freed, 2) << "the node deleted after the selection frees its data too";

    // Outside a batch the deletion of the selection frees and leaves no mode behind.
    TreeListNode *b = Add(*tree, nullptr, QStringLiteral("b"), new Counted);
    b->SetSelected(true);
    tree->DeleteSelection();
    // Freed although no BeginDelete was called here: DeleteSelection supplies the mode itself,
    // unlike a plain Delete on a node.
    EXPECT_EQ(Counted::Freed, 3);
    EXPECT_TRUE(tree->Mode().empty());
}

TEST(ZelVTL, DeletingTheSelectionSparesTheFocusedUnselectedNode)
{
    auto tree = MakeTree();
    tree->SetMultiSelect(true);
    TreeListNode *a = Add(*tree, nullptr, QStringLiteral("a"));
    Add(*tree, nullptr, QStringLiteral("b"));
    TreeListNode *c = Add(*tree, nullptr, QStringLiteral("c"));
    TreeListNode *focused = Add(*tree, nullptr, QStringLiteral("focused"));

    tree->DeleteSelection();
    EXPECT_EQ(TopTexts(*tree).size(), 4) << "nothing selected, nothing deleted";

    focused->SetFocused(true);
    // Focusing a node can select it as well, so the selection is taken off again. The node is then
    // focused and not selected, which is the case under test.
    focused->SetSelected(false);
    a->SetSelected(true);
    c->SetSelected(true);
    ASSERT_EQ(tree->FocusedNode(), focused);
    tree->DeleteSelection();
    EXPECT_EQ(TopTexts(*tree), (QStringList{QStringLiteral("b"), QStringLiteral("focused")}));
    EXPECT_EQ(tree->SelectionCount(), 0);
}

TEST(ZelVTL, SelectAllNodesSelectsTheShownNodesAndFiresItsEventBeforeTheNotification)
{
    auto tree = MakeTree();
    tree->SetMultiSelect(true);
    TreeListNode *open = Add(*tree, nullptr, QStringLiteral("open"));
    Add(*tree, open, QStringLiteral("open child"));
    TreeListNode *closed = Add(*tree, nullptr, QStringLiteral("closed"));
    Add(*tree, closed, QStringLiteral("closed child"));
    // Just this group is opened. The child of "closed" stays hidden and must not be selected.
    open->Expand(false);

    QStringList events;
    tree->OnSelectAllNodes = [&](TZelVTL *) { events << QStringLiteral("select all"); };
    tree->OnSelectionChanged = [&](TreeList *) { events << QStringLiteral("selection changed"); };

    // An empty TClass sets no filter, so nodes without data are selected too.
    tree->SelectAllNodes(TClass());
    EXPECT_EQ(SelectedTexts(*tree), (QStringList{QStringLiteral("open"), QStringLiteral("open child"), QStringLiteral("closed")}));
    EXPECT_EQ(events, (QStringList{QStringLiteral("select all"), QStringLiteral("selection changed")}));

    events.clear();
    tree->SelectAllNodes();
    // The call without an argument raises its event a second time, after the batch has ended and
    // the notification has gone out. The notification comes even though the same nodes were
    // selected before.
    EXPECT_EQ(events, (QStringList{QStringLiteral("select all"), QStringLiteral("selection changed"), QStringLiteral("select all")}));
}

TEST(ZelVTL, SelectAllNodesAndInvertSelectionHonourTheClassAndTheCanSelectVeto)
{
    auto tree = MakeTree();
    tree->SetMultiSelect(true);
    Counted counted;
    DerivedCounted derived;
    Other other;
    Add(*tree, nullptr, QStringLiteral("counted"), &counted);
    Add(*tree, nullptr, QStringLiteral("derived"), &derived);
    Add(*tree, nullptr, QStringLiteral("other"), &other);
    Add(*tree, nullptr, QStringLiteral("none"));
    TreeListNode *vetoed = Add(*tree, nullptr, QStringLiteral("vetoed"), &counted);
    // The vetoed node holds a Counted object and so passes the class filter. It is the handler
    // alone that keeps it out.
    tree->OnCanSelectNode = [&](TreeList *, TreeListNode *ANode, bool &AAllow) { AAllow = ANode != vetoed; };

    tree->SelectAllNodes(TClass::Of<Counted>());
    // A class filter takes derived classes in, and leaves out the node without data.
    EXPECT_EQ(SelectedTexts(*tree), (QStringList{QStringLiteral("counted"), QStringLiteral("derived")}));

    // The two selected nodes are switched off. The vetoed one would be switched on by the
    // inversion, but the handler refuses it.
    tree->InvertSelection(TClass::Of<Counted>());
    EXPECT_EQ(SelectedTexts(*tree), QStringList()) << "the vetoed node stays unselected";

    tree->InvertSelection();
    EXPECT_EQ(SelectedTexts(*tree),
              (QStringList{QStringLiteral("counted"), QStringLiteral("derived"), QStringLiteral("other"), QStringLiteral("none")}));
    EXPECT_EQ(tree->GetFirstSelected()->Texts(0), QStringLiteral("counted"));

    vetoed->SetSelected(true);
    EXPECT_FALSE(vetoed->Selected());
    // The veto stops the selection and not the focus. Moving the focus here still clears the four
    // nodes selected before, so the count drops to 0.
    vetoed->SetFocused(true);
    EXPECT_EQ(tree->FocusedNode(), vetoed);
    EXPECT_EQ(tree->SelectionCount(), 0) << "focused, but not selected";
}

TEST(ZelVTL, ASelectionBatchSendsOneNotificationEvenWhenAHandlerThrows)
{
    auto tree = MakeTree();
    tree->SetMultiSelect(true);
    for (const char *text : {"a", "b", "c"})
        Add(*tree, nullptr, QString::fromLatin1(text));
    int notifications = 0;
    tree->OnSelectionChanged = [&](TreeList *) { ++notifications; };

    // Three nodes change inside one batch, so a single notification is sent at its end.
    tree->InvertSelection();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(tree->SelectionCount(), 3);

    notifications = 0;
    tree->OnSelectAllNodes = [](TZelVTL *) { throw std::runtime_error("handler"); };
    // The exception reaches the caller, yet the batch is closed on the way out: the one
    // notification is sent and the mode is removed. Without that the tree would stay in selection
    // mode.
    EXPECT_THROW(tree->SelectAllNodes(TClass()), std::runtime_error);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(tree->Mode().empty());

    // Outside a batch every change notifies.
    notifications = 0;
    tree->ClearSelection();
    tree->TopNode()->SetSelected(true);
    // Clearing the three selected nodes is one change and selecting the top node is the second.
    EXPECT_EQ(notifications, 2);
}

TEST(ZelVTL, SortingByTheColumnHandlerWithAndWithoutTheOrderHandled)
{
    const struct {
        const char *Name;
        SortOrder Order;
        bool Handler;
        // Tells the tree that the handler has already taken the sort direction into account. If it
        // is false, the tree reverses the result for a descending column; if it is true, the
        // result is used as it stands. The handler here compares upwards in each case, so the
        // third row stays ascending.
        bool OrderHandled;
        QStringList Expected;
    } rows[] = {
        {"ascending, handler", soAscending, true, false, {"apple", "Banana", "cherry"}},
        {"descending, handler", soDescending, true, false, {"cherry", "Banana", "apple"}},
        {"descending, order handled", soDescending, true, true, {"apple", "Banana", "cherry"}},
        {"descending, no handler", soDescending, false, false, {"cherry", "Banana", "apple"}},
    };
    for (const auto &row : rows) {
        auto tree = MakeTree();
        int calls = 0;
        if (row.Handler)
            tree->OnCompareColumn = [&](TreeListColumn *ASender, TreeListNode *A, TreeListNode *B, int &ACompare,
                                        bool &AOrderHandled) {
                ++calls;
                EXPECT_EQ(ASender, tree->Columns(0));
                ACompare = A->Texts(0).compare(B->Texts(0), Qt::CaseInsensitive);
                AOrderHandled = row.OrderHandled;
            };
        tree->BeginAdd();
        for (const char *text : {"cherry", "apple", "Banana"})
            Add(*tree, nullptr, QString::fromLatin1(text));
        // Set inside the adding batch, so the sorting that counts is the one made by EndAdd.
        tree->Columns(0)->SetSortOrder(row.Order);
        tree->EndAdd();
        EXPECT_EQ(TopTexts(*tree), row.Expected) << row.Name;
        EXPECT_EQ(calls > 0, row.Handler) << row.Name;
    }
}

// The end of a batch sorts by the sorted column: an adding batch every level, an editing batch
// the top level only, a deleting batch nothing. The column is sorted while the tree is still
// empty, so the nodes are put in order by the batch's end alone.
TEST(ZelVTL, TheEndOfABatchSortsItsLevels)
{
    // Two blanks per level in front of each text, so one flat list shows both the order and the
    // nesting and can be compared with the input.
    const auto texts = [](const TreeList &ATree) {
        QStringList result;
        for (TreeListNode *node = ATree.TopNode(); node; node = node->GetNext())
            result << QString(2 * node->Level(), QLatin1Char(' ')) + node->Texts(0);
        return result;
    };
    // Both levels are in descending order, so sorting either of them changes the list. In the
    // editing row the groups change places and take their children along in the old order.
    const QStringList added = {"b", "  z", "  y", "a", "  d", "  c"};
    const struct {
        const char *Name;
        void (TZelVTL::*Begin)();
        void (TZelVTL::*End)();
        QStringList Expected;
    } rows[] = {
        {"adding", &TZelVTL::BeginAdd, &TZelVTL::EndAdd, {"a", "  c", "  d", "b", "  y", "  z"}},
        {"editing", &TZelVTL::BeginEdit, &TZelVTL::EndEdit, {"a", "  d", "  c", "b", "  z", "  y"}},
        {"deleting", &TZelVTL::BeginDelete, &TZelVTL::EndDelete, added},
    };
    for (const auto &row : rows) {
        auto tree = MakeTree();
        tree->Columns(0)->SetSortOrder(soAscending);
        (*tree.*row.Begin)();
        // The latest top-level node. An indented text goes below it, so the list has to begin with
        // a text that is not indented.
        TreeListNode *parent = nullptr;
        for (const QString &text : added)
            if (text.startsWith(QLatin1Char(' ')))
                Add(*tree, parent, text.trimmed());
            else
                parent = Add(*tree, nullptr, text);
        EXPECT_EQ(texts(*tree), added) << row.Name << ": nothing is sorted during the batch";
        (*tree.*row.End)();
        EXPECT_EQ(texts(*tree), row.Expected) << row.Name;
        EXPECT_TRUE(tree->Mode().empty()) << row.Name;
    }
}

TEST(ZelVTL, ASelectionBatchKeepsTheOrderOfASortedTree)
{
    auto tree = MakeTree();
    tree->Columns(0)->SetSortOrder(soAscending);
    // Any comparison is a failure, so the test also catches a sort that happens to leave the order
    // as it was.
    tree->OnCompareColumn = [](TreeListColumn *, TreeListNode *, TreeListNode *, int &, bool &) {
        ADD_FAILURE() << "no comparison while selecting";
    };
    tree->BeginSelection();
    for (const char *text : {"b", "a"})
        Add(*tree, nullptr, QString::fromLatin1(text));
    tree->EndSelection();
    EXPECT_EQ(TopTexts(*tree), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(ZelVTL, CheckGroupsTickTheirEnabledChildrenAndShowTheirState)
{
    auto tree = MakeTree();
    tree->SetCheckGroups(true);
    tree->Root()->SetCheckGroupType(ncgCheckGroup);
    TreeListNode *group = Add(*tree, nullptr, QStringLiteral("group"));
    group->SetCheckGroupType(ncgCheckGroup);
    TreeListNode *a = Add(*tree, group, QStringLiteral("a"));
    TreeListNode *locked = Add(*tree, group, QStringLiteral("locked"));
    TreeListNode *b = Add(*tree, group, QStringLiteral("b"));
    // A disabled child is what lets the group end up grayed: its parent cannot change it, but a
    // direct SetChecked on it still works.
    locked->SetEnabled(false);

    QStringList events;
    tree->OnNodeCheckChanged = [&](TreeList *, TreeListNode *ANode, CheckBoxState AState) {
        events << QStringLiteral("%1=%2").arg(ANode->Texts(0)).arg(int(AState));
    };

    group->SetChecked(true);
    EXPECT_TRUE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(locked->Checked()) << "a disabled child is never changed by its parent";
    EXPECT_EQ(group->CheckState(), cbsGrayed);
    // The states are written as numbers: 0 is unchecked, 1 checked, 2 grayed. The group reports
    // first and already has its final state, grayed because "locked" stays unchecked; the children
    // follow.
    EXPECT_EQ(events, (QStringList{QStringLiteral("group=2"), QStringLiteral("a=1"), QStringLiteral("b=1")}));

    events.clear();
    locked->SetChecked(true);
    EXPECT_EQ(group->CheckState(), cbsChecked);
    // A change that starts at a child runs the other way: the child reports first and then the
    // group, whose children are now all checked.
    EXPECT_EQ(events, (QStringList{QStringLiteral("locked=1"), QStringLiteral("group=1")}));
    EXPECT_TRUE(tree->AllChecked());

    events.clear();
    group->SetChecked(false);
    // Again grayed, this time because "locked" keeps its tick while the other two lose theirs.
    EXPECT_EQ(group->CheckState(), cbsGrayed);
    EXPECT_TRUE(locked->Checked());
    EXPECT_EQ(events, (QStringList{QStringLiteral("group=2"), QStringLiteral("a=0"), QStringLiteral("b=0")}));

    a->SetChecked(false);
    EXPECT_TRUE(events.size() == 3) << "no change, no event";

    // Unlike unchecking the group, this reaches disabled nodes as well.
    tree->ClearChecked();
    EXPECT_EQ(group->CheckState(), cbsUnchecked);
    EXPECT_FALSE(locked->Checked());
    EXPECT_FALSE(tree->AllChecked());
}

TEST(ZelVTL, AllCheckedOnAnEmptyTreeIsTrue)
{
    auto tree = MakeTree();
    // There is no unchecked node, so the answer is true. Callers that need at least one tick have
    // to ask for that separately.
    EXPECT_TRUE(tree->AllChecked());
    tree->Root()->SetCheckGroupType(ncgCheckGroup);
    Add(*tree, nullptr, QStringLiteral("x"))->SetChecked(true);
    EXPECT_TRUE(tree->AllChecked());
    tree->ClearChecked();
    EXPECT_FALSE(tree->AllChecked());
}

TEST(ZelVTL, ExpansionAndSelectionSurviveARefill)
{
    KeyedVTL tree;
    tree.CreateColumn();
    tree.SetMultiSelect(true);
    Keyed g1(QStringLiteral("g1")), g2(QStringLiteral("g2")), c1(QStringLiteral("c1")), c2(QStringLiteral("c2"));
    // Builds new nodes around the same data objects, as a reload would. Node pointers taken before
    // a call are no longer valid after it, so the nodes are looked up again by their data.
    auto fill = [&] {
        tree.Clear();
        TreeListNode *n1 = tree.AddChild(nullptr, &g1, false);
        tree.AddChild(n1, &c1, false);
        TreeListNode *n2 = tree.AddChild(nullptr, &g2, false);
        tree.AddChild(n2, &c2, false);
    };
    fill();
    tree.TopNode()->Expand(false);
    // c2 is selected before c1, against the tree order, so that the order of the restored
    // selection can be checked too.
    FindNodeByData(&tree, &c2, nullptr, false)->SetSelected(true);
    FindNodeByData(&tree, &c1, nullptr, false)->SetSelected(true);

    std::vector<std::unique_ptr<TNodeValue>> values;
    tree.SaveNodes(values);
    // One entry for each node, two groups and two children, whether expanded or not.
    ASSERT_EQ(values.size(), 4u);
    // With null the keys go into a list kept by the tree itself, which outlives the Clear in the
    // refill.
    tree.SaveSelectedNodes(nullptr);
    fill();
    EXPECT_FALSE(tree.TopNode()->Expanded());
    tree.ReloadNodes(values);
    EXPECT_TRUE(FindNodeByData(&tree, &g1, nullptr, false)->Expanded());
    EXPECT_FALSE(FindNodeByData(&tree, &g2, nullptr, false)->Expanded());

    // True also expands the parents of the nodes it selects. That is why g2 is open afterwards,
    // although ReloadNodes had just left it collapsed.
    tree.RestoreSelectedNodes(nullptr, true);
    QStringList keys;
    for (TreeListNode *n : tree.SelectionList())
        keys << static_cast<Keyed *>(n->Data())->Key;
    EXPECT_EQ(keys, (QStringList{QStringLiteral("c2"), QStringLiteral("c1")}));
    EXPECT_TRUE(FindNodeByData(&tree, &g2, nullptr, false)->Expanded()) << "the selected node's parent is expanded";

    // The own list is gone: a second restore only clears the selection.
    tree.RestoreSelectedNodes(nullptr, false);
    EXPECT_EQ(tree.SelectionCount(), 0);

    // A given list is used; a hidden node is skipped.
    QStringList given{QStringLiteral("g1"), QStringLiteral("g2")};
    FindNodeByData(&tree, &g2, nullptr, false)->SetVisible(false);
    tree.RestoreSelectedNodes(&given, false);
    ASSERT_EQ(tree.SelectionCount(), 1);
    EXPECT_EQ(tree.Selections(0)->Data(), &g1);
}

TEST(ZelVTL, RestoringSelectionWithoutKeysOnlyClearsIt)
{
    auto tree = MakeTree();
    Keyed k(QStringLiteral("k"));
    // Here the node is added with true and is selected at once, so there is a key to save.
    tree->AddChild(nullptr, &k, true);
    QStringList keys;
    tree->SaveSelectedNodes(&keys);
    EXPECT_EQ(keys, QStringList{QStringLiteral("k")});
    tree->RestoreSelectedNodes(&keys, true);
    EXPECT_EQ(tree->SelectionCount(), 0) << "TZelVTL maps no key to a node";
}

// ---- Column layout in an ini section

namespace {

// Each column gets its own width, 50, 51 and so on, so a test can tell a column that loading left
// alone from one that it changed.
std::unique_ptr<TZelVTL> TreeWithColumns(int ACount)
{
    auto tree = std::make_unique<TZelVTL>();
    for (int i = 0; i < ACount; ++i) {
        TreeListColumn *column = tree->CreateColumn();
        column->SetCaption(QStringLiteral("C%1").arg(i));
        column->SetWidth(50 + i);
    }
    return tree;
}

} // namespace

TEST(ZelVTLLayout, SavedKeysAreExactlyTheseTexts)
{
    auto tree = TreeWithColumns(2);
    tree->Columns(1)->SetSortOrder(soDescending);
    tree->Columns(0)->SetVisible(false);
    // Moving a column changes its position and not its number. Columns(0) is still the same column
    // and now stands at position 1, which is what its ColumnIndex key holds.
    tree->Columns(1)->SetColIndex(0);
    TMemIniFile ini;
    tree->SaveToIni(&ini, QStringLiteral("Layout"));
    // The names, their order and the written forms are fixed here, because layouts that users have
    // already saved must stay readable. The number in each key is the column's number, not its
    // position.
    EXPECT_EQ(ini.GetText(), QStringLiteral("[Layout]\n"
                                            "ColumnCount=2\n"
                                            "ColumnSortOrder0=soNone\n"
                                            "ColumnWidth0=50\n"
                                            "ColumnVisible0=0\n"
                                            "ColumnIndex0=1\n"
                                            "ColumnSortOrder1=soDescending\n"
                                            "ColumnWidth1=51\n"
                                            "ColumnVisible1=1\n"
                                            "ColumnIndex1=0\n"));
    // Saving to or loading from a null ini object must do nothing, so there is no result to
    // compare.
    tree->SaveToIni(nullptr, QStringLiteral("Layout"));
    tree->LoadFromIni(nullptr, QStringLiteral("Layout"));
}

TEST(ZelVTLLayout, LoadingAppliesTheSavedColumnsThatExist)
{
    const struct {
        const char *Name;
        int Saved;
        int Present;
    } rows[] = {{"fewer columns now", 5, 3}, {"more columns now", 5, 7}, {"same", 2, 2}};
    for (const auto &row : rows) {
        auto saved = TreeWithColumns(row.Saved);
        for (int i = 0; i < row.Saved; ++i)
            saved->Columns(i)->SetWidth(200 + i);
        saved->Columns(0)->SetSortOrder(soAscending);
        TMemIniFile ini;
        saved->SaveToIni(&ini, QStringLiteral("S"));

        auto tree = TreeWithColumns(row.Present);
        tree->LoadFromIni(&ini, QStringLiteral("S"));
        // Saved widths begin at 200 and fresh ones at 50. With 5 saved and 7 present, columns 0 to
        // 4 get 200 to 204 while columns 5 and 6 keep 55 and 56. With 5 saved and 3 present, the
        // last two saved columns are ignored.
        for (int i = 0; i < row.Present; ++i)
            EXPECT_EQ(tree->Columns(i)->Width(), i < row.Saved ? 200 + i : 50 + i) << row.Name << " column " << i;
        EXPECT_EQ(tree->Columns(0)->GetSortOrder(), soAscending) << row.Name;
    }
}

TEST(ZelVTLLayout, StoredValuesAreReadByTheirRules)
{
    const struct {
        const char *Name;
        const char *Text;
        SortOrder Order;
        int Width;
        bool Visible;
        int Index;
    } rows[] = {
        {"missing keys keep the column, but remove its sorting", "ColumnCount=1", soNone, 50, true, 0},
        {"sort text differing in case", "ColumnCount=1\nColumnSortOrder0=SOASCENDING", soNone, 50, true, 0},
        {"exact sort text", "ColumnCount=1\nColumnSortOrder0=soDescending", soDescending, 50, true, 0},
        {"visibility 2 is visible", "ColumnCount=1\nColumnVisible0=2", soNone, 50, true, 0},
        {"visibility 0", "ColumnCount=1\nColumnVisible0=0", soNone, 50, false, 0},
        {"width not a number", "ColumnCount=1\nColumnWidth0=wide", soNone, 50, true, 0},
        {"negative width", "ColumnCount=1\nColumnWidth0=-40", soNone, 0, true, 0},
        {"index beyond the columns", "ColumnCount=1\nColumnIndex0=99", soNone, 50, true, 2},
        {"negative index", "ColumnCount=1\nColumnIndex0=-5", soNone, 50, true, 0},
    };
    for (const auto &row : rows) {
        auto tree = TreeWithColumns(3);
        // Every row starts from a sorted column, so soNone in a result means that loading removed
        // the sorting.
        tree->Columns(0)->SetSortOrder(soAscending);
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[S]\n") + QString::fromLatin1(row.Text));
        tree->LoadFromIni(&ini, QStringLiteral("S"));
        TreeListColumn *column = tree->Columns(0);
        EXPECT_EQ(column->GetSortOrder(), row.Order) << row.Name;
        EXPECT_EQ(column->Width(), row.Width) << row.Name;
        EXPECT_EQ(column->Visible(), row.Visible) << row.Name;
        EXPECT_EQ(column->ColIndex(), row.Index) << row.Name;
    }
}

TEST(ZelVTLLayout, AHugeColumnCountReturnsAtOnce)
{
    auto tree = TreeWithColumns(2);
    TMemIniFile ini;
    // The count is the largest int. Loading has to stop at the columns the tree really has and not
    // go through the stored number, yet it must still read column 1.
    ini.SetText(QStringLiteral("[S]\nColumnCount=2147483647\nColumnWidth1=77"));
    QElapsedTimer timer;
    timer.start();
    tree->LoadFromIni(&ini, QStringLiteral("S"));
    // A wide limit for slow machines; the loading itself touches two columns.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(tree->Columns(1)->Width(), 77);
}

TEST(ZelVTLLayout, LayoutGoesThroughAFileAndBack)
{
    // The process id keeps test runs at the same time apart. The file is removed first so that one
    // left by an aborted run is not read.
    const QString path = QDir::temp().filePath(QStringLiteral("zelvtl-layout-%1.ini").arg(QCoreApplication::applicationPid()));
    QFile::remove(path);
    auto tree = TreeWithColumns(3);
    tree->Columns(2)->SetWidth(123);
    tree->Columns(2)->SetColIndex(0);
    tree->Columns(1)->SetVisible(false);
    TProfileIniFile ini(path);
    tree->SaveToIni(&ini, tree->GetStoreName());

    auto loaded = TreeWithColumns(3);
    // The section name is taken from the first tree again, so both calls use the same section.
    loaded->LoadFromIni(&ini, tree->GetStoreName());
    EXPECT_EQ(loaded->Columns(2)->Width(), 123);
    EXPECT_EQ(loaded->Columns(2)->ColIndex(), 0);
    EXPECT_FALSE(loaded->Columns(1)->Visible());
    // Qt's header keeps the column's number and its place apart: number 2 has to be drawn at place
    // 0. This checks the view itself and not just the value kept by the column.
    EXPECT_EQ(loaded->header()->visualIndex(2), 0) << "the view shows the column first";
    QFile::remove(path);
}
