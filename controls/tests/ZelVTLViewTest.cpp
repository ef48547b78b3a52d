/*
 * Drives a tree list widget with real key presses, mouse clicks and window grabs, then checks that
 * nodes, Qt view and drawn pixels tell the same story. Most tests build a small tree through a
 * shared helper, show it, act on it and read back focus, selection or tick state. Building before
 * showing matters where geometry or pixels are read, because row rectangles and grabs depend on a
 * laid-out window. Tests about drawing register and select a skin first, since the painter and its
 * colours come from the current skin.
 */
#include <memory>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ImageList.h"
#include "controls/ZelVTL.h"
#include "controls/tests/SkinFixture.h"

using namespace plat;

namespace {

// Owns a tree with one column and a small fixed size, so that a few dozen rows overflow it and
// scrolling can be tested. Options and nodes are set between construction and Show.
struct Shown {
    Shown()
    {
        Tree.CreateColumn()->SetCaption(QStringLiteral("Name"));
        Tree.resize(240, 200);
    }
    void Show()
    {
        Tree.show();
        // Waits until the window is on screen; row rectangles and grabs taken earlier could come
        // from an unfinished layout. A timeout is recorded as a failure but the test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Tree));
        Tree.setFocus();
    }
    TreeListNode *Add(TreeListNode *AParent, const QString &AText)
    {
        TreeListNode *node = Tree.AddChild(AParent, nullptr, false);
        node->SetTexts(0, AText);
        return node;
    }
    // Gives the texts in the order of the selection list, which need not be the order of the rows:
    // the select-all test expects a lower row first because it was selected earlier.
    QStringList Selected() const
    {
        QStringList texts;
        for (TreeListNode *n : Tree.SelectionList())
            texts << n->Texts(0);
        return texts;
    }
    TZelVTL Tree;
};

// Pixels of the image within ATolerance of the colour, in the rectangle.
int PixelsNear(const QImage &AImage, const QColor &AColor, const QRect &ARect, int ATolerance = 24)
{
    // Both loops include the last row and column, because QRect's right and bottom are left +
    // width - 1 and top + height - 1. An empty rectangle therefore counts 0. Each channel is
    // compared on its own: with tolerance 24, a wanted red of 100 accepts 76 to 124. The rectangle
    // has to lie inside the image.
    int count = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            if (std::abs(c.red() - AColor.red()) <= ATolerance && std::abs(c.green() - AColor.green()) <= ATolerance
                && std::abs(c.blue() - AColor.blue()) <= ATolerance)
                ++count;
        }
    return count;
}

} // namespace

TEST(ZelVTLView, EndAndHomeGoToTheLastAndFirstNodeShown)
{
    Shown s;
    s.Tree.SetMultiSelect(true);
    TreeListNode *first = s.Add(nullptr, QStringLiteral("first"));
    for (int i = 0; i < 30; ++i)
        s.Add(nullptr, QStringLiteral("row %1").arg(i));
    // Stays collapsed, so its child is the last node in the tree but not the last one shown. End
    // has to stop here.
    TreeListNode *closed = s.Add(nullptr, QStringLiteral("closed"));
    s.Add(closed, QStringLiteral("hidden child"));
    s.Show();
    first->SetFocused(true);

    QTest::keyClick(&s.Tree, Qt::Key_End);
    EXPECT_EQ(s.Tree.FocusedNode(), closed);
    EXPECT_EQ(s.Selected(), QStringList{QStringLiteral("closed")});
    EXPECT_TRUE(s.Tree.viewport()->rect().contains(s.Tree.NodeRect(closed))) << "scrolled into view";

    QTest::keyClick(&s.Tree, Qt::Key_Home);
    EXPECT_EQ(s.Tree.FocusedNode(), first);
    EXPECT_EQ(s.Selected(), QStringList{QStringLiteral("first")});

    // Two siblings after "first" is "row 1", the anchor of the Shift range. Rows 1 to 29 are 29
    // nodes and "closed" makes 30; the hidden child is not counted.
    s.Tree.TopNode()->getNextSibling()->getNextSibling()->SetFocused(true);
    QTest::keyClick(&s.Tree, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(s.Tree.FocusedNode(), closed);
    EXPECT_EQ(s.Tree.SelectionCount(), 30) << "from row 1 to the last node";

    // Ctrl+End is the view's own: to the last row as well, without the anchor's range.
    first->SetFocused(true);
    QTest::keyClick(&s.Tree, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(s.Tree.FocusedNode(), closed);
}

TEST(ZelVTLView, DeleteKeysLeaveTheNodes)
{
    Shown s;
    s.Tree.SetMultiSelect(true);
    // Focusing "a" also selects it and selecting "b" adds to that, so both keys are pressed with
    // two nodes selected, the state in which a deletion would show most clearly.
    s.Add(nullptr, QStringLiteral("a"))->SetFocused(true);
    s.Add(nullptr, QStringLiteral("b"))->SetSelected(true);
    s.Show();
    QTest::keyClick(&s.Tree, Qt::Key_Delete);
    QTest::keyClick(&s.Tree, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(s.Tree.Count(), 2);
    EXPECT_EQ(s.Tree.SelectionCount(), 2);
}

TEST(ZelVTLView, ClicksAndSpaceTickCheckBoxesOfEnabledNodesOnly)
{
    Shown s;
    s.Tree.SetCheckGroups(true);
    // Top-level nodes take their boxes from the root's group type, so the root needs it as well as
    // the tree-wide switch.
    s.Tree.Root()->SetCheckGroupType(ncgCheckGroup);
    TreeListNode *open = s.Add(nullptr, QStringLiteral("open"));
    TreeListNode *locked = s.Add(nullptr, QStringLiteral("locked"));
    locked->SetEnabled(false);
    s.Show();

    // Aims at the middle of the box: 2 pixels in from the row's left edge plus half the style's
    // indicator width, so a 13 pixel indicator gives an offset of 2 + 6 = 8. The index is built
    // without a parent, which makes this usable for top-level nodes only.
    auto clickBox = [&](TreeListNode *ANode) {
        const QRect row = s.Tree.visualRect(s.Tree.model()->index(ANode->Index(), 0));
        const int indicator = s.Tree.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &s.Tree);
        QTest::mouseClick(s.Tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 2 + indicator / 2, row.center().y()));
    };
    clickBox(open);
    EXPECT_TRUE(open->Checked());
    clickBox(locked);
    EXPECT_FALSE(locked->Checked());

    // Space acts on the focused node, and the last click was on the other row. The earlier click
    // ticked this node, so Space has to untick it.
    open->SetFocused(true);
    QTest::keyClick(&s.Tree, Qt::Key_Space);
    EXPECT_FALSE(open->Checked());

    // A click on the text selects without ticking.
    const QRect row = s.Tree.visualRect(s.Tree.model()->index(locked->Index(), 0));
    // Five pixels from the right edge is well past the box. Disabling a node blocks its tick but
    // not focus or selection, which is why the locked row is expected to become both.
    QTest::mouseClick(s.Tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.right() - 5, row.center().y()));
    EXPECT_EQ(s.Tree.FocusedNode(), locked);
    EXPECT_EQ(s.Selected(), QStringList{QStringLiteral("locked")});
    EXPECT_FALSE(locked->Checked());
}

TEST(ZelVTLView, TheViewAndTheNodesAgreeOnExpansionVisibilityAndSelection)
{
    Shown s;
    TreeListNode *group = s.Add(nullptr, QStringLiteral("group"));
    TreeListNode *child = s.Add(group, QStringLiteral("child"));
    TreeListNode *hidden = s.Add(nullptr, QStringLiteral("hidden"));
    s.Show();

    // Each property is tested in both directions: expanding through the view must reach the node,
    // and collapsing through the node must reach the view.
    s.Tree.expand(s.Tree.model()->index(0, 0));
    EXPECT_TRUE(group->Expanded());
    EXPECT_TRUE(child->IsVisible());
    group->SetExpanded(false);
    EXPECT_FALSE(s.Tree.isExpanded(s.Tree.model()->index(0, 0)));

    hidden->SetVisible(false);
    EXPECT_TRUE(s.Tree.isRowHidden(hidden->Index(), QModelIndex()));
    // Only "group" counts: its child is under a collapsed parent and the other top-level node is
    // hidden.
    EXPECT_EQ(s.Tree.VisibleCount(), 1);

    s.Tree.setCurrentIndex(s.Tree.model()->index(0, 0));
    EXPECT_EQ(s.Tree.FocusedNode(), group);
    EXPECT_EQ(s.Selected(), QStringList{QStringLiteral("group")});
    child->SetFocused(true);
    EXPECT_EQ(s.Tree.currentIndex(), s.Tree.model()->index(0, 0, s.Tree.model()->index(0, 0)));
    // Accepts either outcome of focusing a child under a collapsed group. It fails only if the
    // child claims to be visible while the view still has its parent collapsed.
    EXPECT_TRUE(s.Tree.isExpanded(s.Tree.model()->index(0, 0)) || !child->IsVisible());
}

TEST(ZelVTLView, ANodeExpandedBeforeItHasChildrenShowsTheChildrenAddedLater)
{
    Shown s;
    TreeListNode *group = s.Add(nullptr, QStringLiteral("group"));
    s.Show();
    // Runs while "group" is childless, so the expanded state has to be remembered until the first
    // child arrives.
    s.Tree.Root()->Expand(true);
    TreeListNode *child = s.Add(group, QStringLiteral("child"));
    s.Add(child, QStringLiteral("grandchild"));

    const QModelIndex groupIndex = s.Tree.model()->index(0, 0);
    const QModelIndex childIndex = s.Tree.model()->index(0, 0, groupIndex);
    EXPECT_TRUE(s.Tree.isExpanded(groupIndex));
    EXPECT_FALSE(s.Tree.isExpanded(childIndex)) << "a node added after the expansion is not expanded";
    // Qt returns an empty rectangle for an index that is not laid out, so a non-empty one proves
    // the child is really shown.
    EXPECT_FALSE(s.Tree.visualRect(childIndex).isEmpty());
}

TEST(ZelVTLView, AnEmptyListWritesItsMessageInTheMiddleInTheGreyedEditorColour)
{
    SkinsRegistered skins;
    // Has to exist before the colour is read below, because the painter is taken from the root
    // look and feel.
    RootSkin skin(QStringLiteral("Light"));
    const QColor grey = ColorToQColor(RootLookAndFeel().Painter()->DefaultEditorTextColor(true));

    // Each row gives the handler's message, whether a node is shown, and whether text is expected
    // in the middle of the viewport.
    const struct {
        const char *Name;
        const char *Message; // null: no handler
        bool Rows;
        bool Written;
    } rows[] = {
        {"default message", nullptr, false, true},
        {"handler's message", "Nothing here", false, true},
        {"one blank suppresses it", " ", false, false},
        {"a shown row suppresses it", nullptr, true, false},
    };
    for (const auto &row : rows) {
        Shown s;
        s.Tree.setPalette(PaletteOf(RootLookAndFeel().Painter()));
        s.Tree.SetShowHeaders(false);
        QString asked;
        if (row.Message)
            s.Tree.OnGetEmptyMessage = [&](TreeList *, QPainter &, QString &AMessage, int &) {
                AMessage = QString::fromLatin1(row.Message);
            };
        // The shown row has empty text, so it adds no text pixels of its own. In the other cases a
        // hidden node is added: the list then holds a node yet shows none, which must still count
        // as empty.
        if (row.Rows)
            s.Add(nullptr, QString());
        else
            s.Add(nullptr, QStringLiteral("hidden"))->SetVisible(false);
        s.Show();
        const QImage image = s.Tree.viewport()->grab().toImage();
        // A 240 by 180 image gives a middle area of 120 by 60 starting at (60, 60), while the top
        // area covers rows 0 to 44. The gap keeps a centred line out of the top count.
        const QRect middle(image.width() / 4, image.height() / 3, image.width() / 2, image.height() / 3);
        const QRect top(0, 0, image.width(), image.height() / 4);
        // More than five matching pixels are required, so a few stray ones do not pass for a
        // message.
        EXPECT_EQ(PixelsNear(image, grey, middle) > 5, row.Written) << row.Name;
        EXPECT_EQ(PixelsNear(image, grey, top), 0) << row.Name << ": nothing written at the top";
    }
}

TEST(ZelVTLView, TheColumnsPopupListsColumnsInPositionOrder)
{
    // Supplies a caption through the column's properties; the list is expected to show it in place
    // of the column's own "captioned".
    struct Captioned : ColumnProperties, IColumnCaptionProvider {
        QString GetColumnCaption() const override { return QStringLiteral("Given caption"); }
    };
    TZelVTL tree;
    TreeListBand *left = tree.CreateBand();
    TreeListBand *right = tree.CreateBand();
    TreeListBand *hiddenBand = tree.CreateBand();
    hiddenBand->SetVisible(false);
    // Swaps the two bands, so the columns of "right" come first although "left" was created first.
    right->SetColIndex(0);
    left->SetColIndex(1);
    auto column = [&](const char *ACaption, TreeListBand *ABand) {
        TreeListColumn *c = tree.CreateColumn(ABand);
        c->SetCaption(QString::fromLatin1(ACaption));
        return c;
    };
    column("left 0", left);
    TreeListColumn *second = column("left row 1", left);
    // Moves the column to the band's second row. It is then listed after the row 0 columns
    // "invisible" and "Given caption", which are created later.
    second->SetRowIndex(1);
    column("right 1", right);
    column("right 0", right)->SetColIndex(0);
    // This column and the next two, along with the one without a band, are to be left out of the
    // list. The merely invisible column stays in it, unticked, so that it can be switched back on.
    column("no customizing", right)->Options().Customizing = false;
    column("hidden option", right)->Options().Hidden = true;
    column("hidden band", hiddenBand);
    column("invisible", left)->SetVisible(false);
    column("no band", left)->SetBand(nullptr);
    column("captioned", left)->SetProperties(std::make_unique<Captioned>());

    ColumnsCustomizationPopup &popup = tree.Controller().GetColumnsCustomizationPopup();
    EXPECT_EQ(&popup, &tree.Controller().GetColumnsCustomizationPopup());
    // Fills the items from the current columns, so it is called again after the sorting option
    // changes.
    popup.Prepare();
    QStringList captions;
    QList<bool> checks;
    for (const CustomizationItem &item : popup.Items()) {
        captions << item.Caption;
        checks << item.Checked;
    }
    // Band order comes first, then row, then position in the row. "right 0" precedes "right 1"
    // because its column index was set to 0 after both existed.
    EXPECT_EQ(captions, (QStringList{"right 0", "right 1", "left 0", "invisible", "Given caption", "left row 1"}));
    EXPECT_EQ(checks, (QList<bool>{true, true, true, false, true, true}));

    // The menu's ticks show and hide the columns.
    QAction *invisible = popup.Menu()->actions().at(3);
    invisible->setChecked(true);
    // Columns are numbered here by creation, not by position: "invisible" was the eighth created,
    // hence 7, while its menu entry is at 3.
    EXPECT_TRUE(tree.Columns(7)->Visible());

    tree.SetColumnsQuickCustomizationSorted(true);
    popup.Prepare();
    // Sorted by caption, "Given caption" leads and "right 1" ends the list, regardless of bands.
    EXPECT_EQ(popup.Items().front().Caption, QStringLiteral("Given caption"));
    EXPECT_EQ(popup.Items().back().Caption, QStringLiteral("right 1"));
}

TEST(ZelVTLView, CheckedTreeWithGroupsADisabledNodeAndABoldRowInBothSkins)
{
    SkinsRegistered skins;
    const QString folder = QStringLiteral(ZEL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const QString &name : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        RootSkin skin(name);
        LookAndFeelPainter *painter = RootLookAndFeel().Painter();
        ASSERT_NE(painter, nullptr);

        Shown s;
        s.Tree.setPalette(PaletteOf(painter));
        s.Tree.resize(320, 230);
        s.Tree.SetShowHeaders(false);
        s.Tree.SetCheckGroups(true);
        s.Tree.SetMultiSelect(true);
        s.Tree.SetColumnAutoWidth(true);
        s.Tree.SetZelVTLOptions({zvoShowHorzGridLines});
        s.Tree.Root()->SetCheckGroupType(ncgCheckGroup);
        auto properties = std::make_unique<ColumnProperties>();
        properties->EndEllipsis = true;
        s.Tree.Columns(0)->SetProperties(std::move(properties));
        ImageList images(16, 16);
        QPixmap strip(32, 16);
        // A new pixmap has undefined content, so it is cleared before the shapes are drawn.
        strip.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the image list. The
            // strip holds two 16 pixel cells: the rectangle lies in cell 0, and the ellipse,
            // starting at x = 18, in cell 1.
            QPainter p(&strip);
            p.setBrush(QColor(0xD9, 0xA4, 0x41));
            p.drawRect(1, 3, 13, 10);
            p.setBrush(QColor(0x3D, 0x7E, 0xC9));
            p.drawEllipse(18, 2, 12, 12);
        }
        images.Add(strip);
        s.Tree.SetImages(&images);

        TreeListNode *suites = s.Add(nullptr, QStringLiteral("IBM\u00AE i Software Suites"));
        TreeListNode *products = s.Add(nullptr, QStringLiteral("Individual Products"));
        for (TreeListNode *group : {suites, products}) {
            group->SetCheckGroupType(ncgCheckGroup);
            group->SetImageIndex(group == suites ? 0 : 1);
        }
        s.Add(suites, QStringLiteral("Zelcora Fleet Suite"));
        s.Add(suites, QStringLiteral("Zelcora Reporting Suite with a long name that ends in an ellipsis"));
        TreeListNode *locked = s.Add(products, QStringLiteral("Fleet Core (locked by its suite)"));
        s.Add(products, QStringLiteral("Fleet Maps"));
        s.Add(products, QStringLiteral("Fleet Audit"));
        // One of two children is ticked here and two of three in the other group, so both parents
        // must show the grayed state checked below.
        suites->Items(0)->SetChecked(true);
        locked->SetChecked(true);
        locked->SetEnabled(false);
        products->Items(1)->SetChecked(true);
        suites->Expand(false);
        products->Expand(false);
        TreeListNode *bold = products->Items(1);
        s.Tree.OnCustomDrawDataCell = [&](TreeList *, QPainter &, TreeListCellViewInfo &AInfo, bool &) {
            // Assigned for each cell drawn, true or false, so bold set for one row cannot carry
            // over to another.
            AInfo.Font.setBold(AInfo.Node == bold);
        };
        // Puts the focus on the third child, leaving the locked row, whose text colour is measured
        // below, without it.
        products->Items(2)->SetFocused(true);
        s.Show();

        const QImage image = s.Tree.grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/treelist-%1.png").arg(name.toLower())));
        EXPECT_EQ(suites->CheckState(), cbsGrayed);
        EXPECT_EQ(products->CheckState(), cbsGrayed);
        // The disabled node's text is drawn in the skin's disabled text colour.
        const QRect lockedRow = s.Tree.NodeRect(locked);
        const QColor disabled = ColorToQColor(painter->DefaultEditorTextColor(true));
        // The node's rectangle is in viewport coordinates but the grab covers the whole widget, so
        // it is shifted by the viewport's position. The tolerance is tighter than the default, to
        // keep the disabled colour apart from similar ones.
        EXPECT_GT(PixelsNear(image, disabled, lockedRow.translated(s.Tree.viewport()->pos()), 16), 5);
    }
}

TEST(ZelVTLView, DestroyingTheTreeSendsNoEvents)
{
    // Lives outside the block, because the handlers hold a reference to it and the tree is
    // destroyed at the block's end.
    int events = 0;
    {
        Shown s;
        s.Tree.SetMultiSelect(true);
        s.Add(nullptr, QStringLiteral("a"))->SetFocused(true);
        s.Add(nullptr, QStringLiteral("b"))->SetSelected(true);
        s.Show();
        // Handlers are attached last, so events from building and showing are not counted. The
        // tree still has a focused node and two selected ones to lose when it goes.
        s.Tree.OnSelectionChanged = [&](TreeList *) { ++events; };
        s.Tree.OnDeletion = [&](TreeList *, TreeListNode *) { ++events; };
        s.Tree.OnFocusedNodeChanged = [&](TreeList *, TreeListNode *, TreeListNode *) { ++events; };
    }
    EXPECT_EQ(events, 0);
}

TEST(ZelVTLView, SelectAllByKeyReachesOnlyTheNodesShown)
{
    Shown s;
    s.Tree.SetMultiSelect(true);
    TreeListNode *closed = s.Add(nullptr, QStringLiteral("closed"));
    s.Add(closed, QStringLiteral("inside"));
    s.Add(nullptr, QStringLiteral("open"))->SetFocused(true);
    s.Show();
    QTest::keyClick(&s.Tree, Qt::Key_A, Qt::ControlModifier);
    // "inside" is left out because its parent is collapsed. "open" comes first since focusing it
    // had already selected it; "closed" is added by the key.
    EXPECT_EQ(s.Selected(), (QStringList{QStringLiteral("open"), QStringLiteral("closed")}));
}
