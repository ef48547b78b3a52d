/*
 * Checks the vertical grid from its row tree to its drawn pixels. Rows are built through the
 * helpers Editor and Category, then read back through the grid's own row functions and through the
 * Qt model and view underneath, which must agree. The drawing tests show the grid, let pending
 * events run and count or sample colours in a grab of the viewport. Others cover scrolling, row
 * heights, hidden headers, nested updates and an image list that dies before the grid.
 */
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "controls/ImageList.h"
#include "controls/VerticalGrid.h"

using namespace plat;

namespace {

// Adds the row under AParent, or at the top level when that is null. The cast relies on the grid
// making an EditorRow for RowClass::Editor. The default image index of -1 lies outside any list.
EditorRow *Editor(VerticalGrid &AGrid, VerticalGridRow *AParent, const QString &ACaption, const QVariant &AValue,
                  int AImage = -1)
{
    auto *row = static_cast<EditorRow *>(AParent ? AGrid.AddChild(AParent, RowClass::Editor) : AGrid.Add(RowClass::Editor));
    row->SetCaption(ACaption);
    row->SetValue(AValue);
    row->SetImageIndex(AImage);
    return row;
}

VerticalGridRow *Category(VerticalGrid &AGrid, const QString &ACaption, int AImage = -1)
{
    VerticalGridRow *row = AGrid.Add(RowClass::Category);
    row->SetCaption(ACaption);
    row->SetImageIndex(AImage);
    return row;
}

// A grid of ARows editor rows of 18 pixels in a view that shows about five of them.
std::unique_ptr<VerticalGrid> TallGrid(int ARows)
{
    // Thirty rows of 18 pixels need 540 pixels, far more than the height of 100, so such a grid
    // can scroll.
    auto grid = std::make_unique<VerticalGrid>();
    grid->SetRowHeight(18);
    grid->resize(300, 100);
    for (int i = 0; i < ARows; ++i)
        Editor(*grid, nullptr, QStringLiteral("Row %1").arg(i), i);
    grid->show();
    return grid;
}

QImage Solid(QColor AColor)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(AColor);
    return image;
}

// Counts exact matches only, so blended edge pixels are left out. The right and bottom of a QRect
// are its last pixels, hence the inclusive loops.
int CountPixels(const QImage &AImage, QRect ARect, QColor AColor)
{
    int count = 0;
    for (int x = ARect.left(); x <= ARect.right(); ++x)
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            count += AImage.pixelColor(x, y) == AColor;
    return count;
}

} // namespace

TEST(VerticalGrid, RowsAreCountedAndIndexedInDisplayOrder)
{
    VerticalGrid grid;
    VerticalGridRow *first = Category(grid, QStringLiteral("First"));
    Editor(grid, first, QStringLiteral("a"), 1);
    VerticalGridRow *b = Editor(grid, first, QStringLiteral("b"), 2);
    Editor(grid, b, QStringLiteral("b1"), 3);
    Category(grid, QStringLiteral("Second"));

    QStringList order;
    // Display order goes down the tree before it goes on: b1 follows its parent b and comes before
    // Second.
    for (int i = 0; i < grid.RowCount(); ++i)
        order << grid.Rows(i)->Caption();
    EXPECT_EQ(order, (QStringList{"First", "a", "b", "b1", "Second"}));
    // Five rows have the indexes 0 to 4; the first index past them gives null instead of failing.
    EXPECT_EQ(grid.Rows(5), nullptr);
    EXPECT_EQ(b->Parent(), first);
    EXPECT_EQ(b->Index(), 1);

    // Category rows span the row; a row that gets children is open.
    EXPECT_TRUE(grid.isFirstColumnSpanned(0, QModelIndex()));
    EXPECT_FALSE(grid.isFirstColumnSpanned(0, grid.model()->index(0, 0)));
    EXPECT_TRUE(grid.isExpanded(grid.model()->index(0, 0)));
    // Column 0 holds the caption and column 1 the value, so this is the value of b, the second
    // child of First.
    EXPECT_EQ(grid.model()->index(1, 1, grid.model()->index(0, 0)).data().toString(), QStringLiteral("2"));

    grid.ClearRows();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST(VerticalGrid, TheTopVisibleRowIsReadAndSetWithinWhatTheViewCanShow)
{
    auto grid = TallGrid(30);
    EXPECT_EQ(grid->TopVisibleRowIndex(), 0);
    grid->SetTopVisibleRowIndex(10);
    EXPECT_EQ(grid->TopVisibleRowIndex(), 10);
    EXPECT_EQ(grid->indexAt(QPoint(5, 2)).data().toString(), QStringLiteral("Row 10"));

    // Past the end the view keeps its last page full.
    grid->SetTopVisibleRowIndex(1000);
    const int last = grid->TopVisibleRowIndex();
    // Row 1000 is limited to the last full page. With about five of 30 rows in view, the top row
    // ends up near 25.
    EXPECT_GT(last, 20);
    EXPECT_LT(last, 30);

    grid->ClearRows();
    // Without rows the answer is 0, the same as for a grid at its top.
    EXPECT_EQ(grid->TopVisibleRowIndex(), 0);
}

TEST(VerticalGrid, RowsTakeTheSetHeightAndARowBelowAClosedOneHasNone)
{
    VerticalGrid grid;
    grid.SetRowHeight(18);
    VerticalGridRow *category = Category(grid, QStringLiteral("C"));
    VerticalGridRow *child = Editor(grid, category, QStringLiteral("x"), 1);
    EXPECT_EQ(grid.CalculatedHeight(category), 18);
    EXPECT_EQ(grid.CalculatedHeight(child), 18);
    grid.SetRowHeight(25);
    EXPECT_EQ(grid.CalculatedHeight(child), 25);
    // Closing the category hides its child, whose height becomes 0 although the set row height is
    // still 25. No row at all counts as 0 too.
    grid.collapse(grid.model()->index(0, 0));
    EXPECT_EQ(grid.CalculatedHeight(child), 0);
    EXPECT_EQ(grid.CalculatedHeight(nullptr), 0);
}

TEST(VerticalGrid, ImagesComeFromTheGridsListAndAnIndexOutsideItDrawsNothing)
{
    ImageList images(16, 16);
    images.Add(QPixmap::fromImage(Solid(Qt::red)));
    images.Add(QPixmap::fromImage(Solid(Qt::blue)));

    VerticalGrid grid;
    grid.SetImages(&images);
    grid.SetRowHeight(20);
    grid.SetHeaderWidth(120);
    grid.resize(300, 200);
    Category(grid, QStringLiteral("Category"), 0);
    Editor(grid, nullptr, QStringLiteral("Blue"), QStringLiteral("value"), 1);
    // The list holds the indexes 0 and 1, so 72 must leave the row without a picture.
    Editor(grid, nullptr, QStringLiteral("None"), QStringLiteral("value"), 72);
    grid.show();
    // Lets the layout and the first painting happen before the grab.
    QApplication::processEvents();

    const QImage shot = grid.viewport()->grab().toImage();
    const int w = shot.width() / 2; // the header cells lie in the left part
    // The row's top is in widget coordinates and the grab may have more pixels than that, so it is
    // scaled by the ratio of the two heights.
    auto rowRect = [&](int ARow) {
        const QRect r = grid.visualRect(grid.model()->index(ARow, 0));
        return QRect(0, r.top() * shot.height() / grid.viewport()->height(), w, r.height());
    };
    // A full picture has 16 by 16, or 256, pixels; more than 100 proves that it was drawn without
    // depending on its exact edges.
    EXPECT_GT(CountPixels(shot, rowRect(0), Qt::red), 100);
    EXPECT_GT(CountPixels(shot, rowRect(1), Qt::blue), 100);
    EXPECT_EQ(CountPixels(shot, rowRect(2), Qt::red) + CountPixels(shot, rowRect(2), Qt::blue), 0);

    // The category band is shaded apart from the editor rows' background.
    EXPECT_NE(shot.pixelColor(w, rowRect(0).center().y()), shot.pixelColor(w, rowRect(2).center().y()));
}

TEST(VerticalGrid, StylesColourTheHeaderAndTheContentCells)
{
    VerticalGrid grid;
    grid.SetRowHeight(20);
    grid.SetHeaderWidth(100);
    grid.resize(300, 100);
    EditorRow *row = Editor(grid, nullptr, QStringLiteral("H"), QStringLiteral("V"));
    row->SetHeaderStyle(std::make_shared<GridStyle>(GridStyle{TColor(0x0000FF), clDefault, {}}));
    row->SetContentStyle(std::make_shared<GridStyle>(GridStyle{TColor(0x00FF00), clDefault, {fsBold}}));
    grid.show();
    QApplication::processEvents();

    const QImage shot = grid.viewport()->grab().toImage();
    const int y = grid.visualRect(grid.model()->index(0, 0)).center().y() * shot.height() / grid.viewport()->height();
    // With a header 100 wide in a grid of 300, 95 lies at the right end of the header cell and 290
    // at the right end of the value cell, clear of the one-letter texts at their left.
    EXPECT_EQ(shot.pixelColor(shot.width() * 95 / 300, y), QColor(Qt::red)); // red lies in the low byte
    EXPECT_EQ(shot.pixelColor(shot.width() * 290 / 300, y), QColor(Qt::green));
}

TEST(VerticalGrid, HeadersWidthAndTheUpdateBracket)
{
    VerticalGrid grid;
    grid.SetHeaderWidth(337);
    EXPECT_EQ(grid.columnWidth(0), 337);
    Category(grid, QStringLiteral("Band"));
    // Hiding the headers hides column 0. A category spanned from that column would vanish with it,
    // so the span is taken back and the caption moves to column 1.
    grid.SetShowHeaders(false);
    EXPECT_TRUE(grid.isColumnHidden(0));
    // A category row still shows its caption, in the cell that stays.
    EXPECT_FALSE(grid.isFirstColumnSpanned(0, QModelIndex()));
    EXPECT_EQ(grid.model()->index(0, 1).data().toString(), QStringLiteral("Band"));
    grid.SetShowHeaders(true);
    EXPECT_FALSE(grid.isColumnHidden(0));
    EXPECT_TRUE(grid.isFirstColumnSpanned(0, QModelIndex()));

    // The brackets are counted: after two begins and one end the grid is still updating and does
    // not repaint. Painting returns with the second end.
    grid.BeginUpdate();
    grid.BeginUpdate();
    grid.EndUpdate();
    EXPECT_TRUE(grid.IsUpdating());
    EXPECT_FALSE(grid.updatesEnabled());
    grid.EndUpdate();
    EXPECT_FALSE(grid.IsUpdating());
    EXPECT_TRUE(grid.updatesEnabled());
    grid.EndUpdate(); // one too many changes nothing
    EXPECT_FALSE(grid.IsUpdating());
}

TEST(VerticalGrid, AGridOutlivesItsImageList)
{
    VerticalGrid grid;
    {
        // The list dies at the end of this block while the grid still refers to it and a row still
        // has image index 0.
        ImageList images(16, 16);
        images.Add(QPixmap::fromImage(Solid(Qt::red)));
        grid.SetImages(&images);
        Category(grid, QStringLiteral("C"), 0);
    }
    EXPECT_EQ(grid.Images(), nullptr);
    grid.resize(200, 100);
    grid.show();
    QApplication::processEvents();
    // There is nothing to compare: painting the row without touching the destroyed list is the
    // test.
    grid.viewport()->grab();
}
