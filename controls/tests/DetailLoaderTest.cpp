/*
 * Registers small helper classes with a TDetailLoader and checks how it hands objects to them, for
 * a grid and for an HTML viewer. The helpers leave visible traces: ShapeHelper writes rows derived
 * from its arguments, FailingHelper adds a row and throws, ViewerHelper appends to the file-wide
 * ViewerCalls list. The tests then read the grid, the list or the exception to see which helper
 * ran and in what state the grid was left. The last test uses the global loader, so it unregisters
 * what it added and ends that loader in a child process.
 */
#include <cstdlib>
#include <memory>

#include <QApplication>

#include <gtest/gtest.h>

#include "controls/VerticalGrid.h"
#include "controls/ZelHTMLViewer.h"
#include "controls/untBaseDetailHelper.h"
#include "controls/untDetailLoader.h"
#include "foundation/GUIDHelper.h"

using namespace plat;

namespace {

const QString SummaryGUID = QStringLiteral("{24c09f1c-47d2-4b54-ab82-6e8d08a203bc}");
const QString OtherGUID = QStringLiteral("{00000000-0000-0000-0000-000000000001}");

// An object that asks for ARows rows, each caption prefixed with its name.
class Shape : public TObject {
public:
    Shape(QString AName, int ARows = 1) : Name(std::move(AName)), Rows(ARows) {}
    QString Name;
    int Rows;
};
class Circle : public Shape {
public:
    using Shape::Shape;
};
class Unregistered : public TObject {};

// One category row per shape with its rows below it; the first row carries the flags and the
// first two styles it was given.
class ShapeHelper : public TBaseDetailHelper {
public:
    // Writes a category row, a flags row and Rows - 2 numbered rows, so 10 gives 1 + 1 + 8 rows;
    // the default of 1 still gives two. The category comes first, and the row numbered i stands i
    // + 1 places after it.
    void LoadDetail(TObject *AObject, VerticalGrid *AGrid, int AFlags, const GridStyles &AStyles) override
    {
        // The cast is used unchecked, so this helper may be registered just for Shape or a class
        // derived from it.
        auto *shape = dynamic_cast<Shape *>(AObject);
        VerticalGridRow *category = AddCategoryRow(AGrid, shape->Name, 72);
        // value() yields a null style where the list is too short, so a caller may pass one style
        // or none.
        AddEditorRow(AGrid, category, shape->Name + QStringLiteral(".flags"), AFlags, 1, AStyles.value(0),
                     AStyles.value(1));
        for (int i = 1; i < shape->Rows - 1; ++i)
            AddEditorRow(AGrid, category, shape->Name + QString::number(i), i, -1);
    }
    using TBaseDetailHelper::LoadDetail;
};

// Adds one row for its shape, then fails.
class FailingHelper : public TBaseDetailHelper {
public:
    void LoadDetail(TObject *AObject, VerticalGrid *AGrid, int, const GridStyles &) override
    {
        // The row goes in before the throw so that a test can see whether a partial load is kept.
        AddCategoryRow(AGrid, dynamic_cast<Shape *>(AObject)->Name, -1);
        throw Exception(QStringLiteral("helper failed"));
    }
    using TBaseDetailHelper::LoadDetail;
};

// Records the viewers it was given.
QList<std::pair<QString, TZelHTMLViewer *>> ViewerCalls;
class ViewerHelper : public TBaseDetailHelper {
public:
    void LoadDetail(TObject *AObject, TZelHTMLViewer *AViewer) override
    {
        // The viewer pointer is stored without being used, so a null one can be recorded as well.
        ViewerCalls.append({dynamic_cast<Shape *>(AObject)->Name, AViewer});
    }
    using TBaseDetailHelper::LoadDetail;
};

// Lists the captions in row order; RowCount and Rows(i) take in the child rows too, not just the
// categories.
QStringList Captions(const VerticalGrid &AGrid)
{
    QStringList result;
    for (int i = 0; i < AGrid.RowCount(); ++i)
        result << AGrid.Rows(i)->Caption();
    return result;
}

// A grid of 18-pixel rows in a view that shows about five of them.
std::unique_ptr<VerticalGrid> ShownGrid()
{
    auto grid = std::make_unique<VerticalGrid>();
    grid->SetRowHeight(18);
    grid->resize(300, 100);
    grid->show();
    return grid;
}

} // namespace

TEST(DetailLoader, ADuplicateIdentifierIsRefusedWithItsBracedUpperCaseTextAndTheFirstStays)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    try {
        // Helper and class both differ from the first call, so the refusal comes from the
        // identifier alone.
        loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<FailingHelper>(), typeid(Circle));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Helper {24C09F1C-47D2-4B54-AB82-6E8D08A203BC} Already Registered"));
    }
    ASSERT_EQ(loader.Count(), 1);
    EXPECT_TRUE(loader.Items(0)->HelperClass() == TBaseDetailHelperClass::Of<ShapeHelper>());
    // Circle derives from Shape, yet the lookup does not fall back to the base class, and the
    // refused entry left no trace.
    EXPECT_EQ(loader.ItemByClass(typeid(Circle)), nullptr);

    // Another identifier for the same class is taken; lookups by class find the first.
    loader.RegisterHelper(TextToGUID(OtherGUID), TBaseDetailHelperClass::Of<FailingHelper>(), typeid(Shape));
    EXPECT_EQ(loader.ItemByClass(typeid(Shape)), loader.Items(0));
    EXPECT_EQ(loader.ItemByGUID(TextToGUID(OtherGUID)), loader.Items(1));

    // An identifier that was not registered is ignored without an error.
    loader.UnRegisterHelper(TextToGUID(QStringLiteral("{11111111-0000-0000-0000-000000000000}")));
    EXPECT_EQ(loader.Count(), 2);
    // This item matches the first entry in helper and class but was not added to the loader, so
    // Remove answers -1 and both entries stay.
    TDetailLoaderItem foreign(TGUID{}, TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    EXPECT_EQ(loader.Remove(&foreign), -1);
    loader.UnRegisterHelper(TextToGUID(SummaryGUID));
    ASSERT_EQ(loader.Count(), 1);
    // With the first entry gone, the FailingHelper entry now answers for Shape.
    EXPECT_EQ(loader.ItemByClass(typeid(Shape)), loader.Items(0));
}

TEST(DetailLoader, EachObjectIsLoadedByTheHelperOfItsExactClass)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    Shape first(QStringLiteral("first")), second(QStringLiteral("second"));
    Circle circle(QStringLiteral("circle"));
    Unregistered other;

    VerticalGrid grid;
    grid.Add(RowClass::Editor)->SetCaption(QStringLiteral("old"));
    const auto header = std::make_shared<GridStyle>();
    // Null, the Circle and the unregistered object are passed over without an error, and the old
    // row is gone. The two shapes give two rows apiece in list order, four in total.
    loader.LoadDetail({&first, nullptr, &circle, &other, &second}, &grid, 7, {header});
    EXPECT_EQ(Captions(grid), (QStringList{"first", "first.flags", "second", "second.flags"}));
    auto *flags = static_cast<EditorRow *>(grid.Rows(1));
    EXPECT_EQ(flags->Value(), QVariant(7));
    EXPECT_EQ(flags->HeaderStyle(), header);
    EXPECT_EQ(flags->ContentStyle(), nullptr);
    EXPECT_EQ(flags->ImageIndex(), 1);
    EXPECT_EQ(grid.Rows(0)->ImageIndex(), 72);

    // No objects, or no grid: nothing changes.
    loader.LoadDetail(QList<TObject *>{}, &grid, 0, {});
    loader.LoadDetail(&first, static_cast<VerticalGrid *>(nullptr), 0, {});
    EXPECT_EQ(grid.RowCount(), 4);
    // Only objects that no helper serves (a descendant of a served class among them): the grid
    // is emptied.
    loader.LoadDetail({&circle, &other}, &grid, 0, {});
    EXPECT_EQ(grid.RowCount(), 0);
}

TEST(DetailLoader, AFailingHelperLeavesTheGridShownAndPassesItsErrorOn)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    loader.RegisterHelper(TextToGUID(OtherGUID), TBaseDetailHelperClass::Of<FailingHelper>(), typeid(Circle));
    auto grid = ShownGrid();
    for (int i = 0; i < 30; ++i)
        grid->Add(RowClass::Editor);
    grid->SetTopVisibleRowIndex(3);
    // Headers are turned off here, yet they are on after the load, so the loader switches them on
    // rather than restoring the former state.
    grid->SetShowHeaders(false);

    Shape shape(QStringLiteral("shape"), 10);
    Circle circle(QStringLiteral("circle"));
    Shape never(QStringLiteral("never"));
    try {
        // The exception ends the walk through the list: the third shape gets no rows, while the
        // rows added before the failure stay.
        loader.LoadDetail({&shape, &circle, &never}, grid.get(), 0, {});
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("helper failed"));
    }
    EXPECT_TRUE(grid->ShowHeaders());
    EXPECT_FALSE(grid->IsUpdating());
    EXPECT_TRUE(grid->updatesEnabled());
    EXPECT_EQ(grid->RowCount(), 11); // the shape's ten rows and the failing helper's one
    EXPECT_EQ(grid->Rows(10)->Caption(), QStringLiteral("circle"));
    // Eleven rows are enough to bring row 3 back to the top, so the scroll position survives the
    // failure too.
    EXPECT_EQ(grid->TopVisibleRowIndex(), 3);
}

TEST(DetailLoader, TheTopRowComesBackWhenTheNewRowsReachIt)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    Shape many(QStringLiteral("many"), 20), few(QStringLiteral("few"), 5);
    auto grid = ShownGrid();
    loader.LoadDetail(&many, grid.get(), 0, {});
    grid->SetTopVisibleRowIndex(10);
    ASSERT_EQ(grid->TopVisibleRowIndex(), 10);

    loader.LoadDetail(&many, grid.get(), 0, {});
    EXPECT_EQ(grid->TopVisibleRowIndex(), 10);
    // The point near the upper edge falls in the row at index 10. Index 0 is the category, 1 the
    // flags row and 2 the row numbered 1, hence many9.
    EXPECT_EQ(grid->indexAt(QPoint(40, 2)).data().toString(), QStringLiteral("many9"));

    // Five rows have the indexes 0 to 4, so the former top row 10 cannot be reached and the grid
    // starts at its first row.
    loader.LoadDetail(&few, grid.get(), 0, {});
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->TopVisibleRowIndex(), 0);
}

TEST(DetailLoader, ContentHeightIsEveryRowsHeightAndItsLine)
{
    VerticalGrid grid;
    grid.SetRowHeight(18);
    VerticalGridRow *category = grid.Add(RowClass::Category);
    grid.AddChild(category, RowClass::Editor);
    grid.Add(RowClass::Editor);
    // Three rows, the nested one included, at 18 pixels plus a one-pixel line: 3 * 19 = 57.
    EXPECT_EQ(TDetailLoader::CalcContentHeight(&grid), 57);
    EXPECT_EQ(TDetailLoader::CalcContentHeight(nullptr), 0);
}

TEST(DetailLoader, ViewersAreHandedOnAsTheyAre)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ViewerHelper>(), typeid(Shape));
    Shape a(QStringLiteral("a")), b(QStringLiteral("b"));
    Circle circle(QStringLiteral("circle"));
    TZelHTMLViewer viewer;
    ViewerCalls.clear();
    loader.LoadDetail({&a, nullptr, &circle, &b}, &viewer);
    // A null viewer is still passed to the helper, unlike a null grid, which ends the call with
    // nothing changed. A helper for viewers must therefore expect null.
    loader.LoadDetail(&a, static_cast<TZelHTMLViewer *>(nullptr));
    const QList<std::pair<QString, TZelHTMLViewer *>> expected{{"a", &viewer}, {"b", &viewer}, {"a", nullptr}};
    EXPECT_EQ(ViewerCalls, expected);
}

TEST(DetailLoader, AFormThatAHelperDoesNotProvideRaisesTheAbstractError)
{
    TDetailLoader loader;
    loader.RegisterHelper(TextToGUID(SummaryGUID), TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    loader.RegisterHelper(TextToGUID(OtherGUID), TBaseDetailHelperClass::Of<ViewerHelper>(), typeid(Circle));
    Shape shape(QStringLiteral("shape"));
    Circle circle(QStringLiteral("circle"));
    TZelHTMLViewer viewer;
    VerticalGrid grid;
    // ShapeHelper overrides the grid form alone and ViewerHelper the viewer form alone, so the
    // form inherited from the base class raises the error in both calls.
    EXPECT_THROW(loader.LoadDetail(&shape, &viewer), EAbstractError);
    EXPECT_THROW(loader.LoadDetail(&circle, &grid, 0, {}), EAbstractError);
    // The grid load failed inside the helper, so the update state has to be undone on that path as
    // well.
    EXPECT_TRUE(grid.ShowHeaders());
    EXPECT_FALSE(grid.IsUpdating());
}

TEST(DetailLoader, TheGlobalLoaderTakesRegistrationsByTextUntilItEnds)
{
    ASSERT_NE(GetDetailLoader(), nullptr);
    EXPECT_EQ(GetDetailLoader(), GetDetailLoader());
    RegisterDetailHelper(SummaryGUID, TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
    EXPECT_NE(GetDetailLoader()->ItemByClass(typeid(Shape)), nullptr);
    // The text is converted before an entry is made, which the count of 0 below confirms after a
    // single removal.
    EXPECT_THROW(RegisterDetailHelper(QStringLiteral("{not a guid}"), TBaseDetailHelperClass::Of<ShapeHelper>(),
                                      typeid(Circle)),
                 EConvertError);
    UnRegisterDetailHelper(SummaryGUID);
    // Holds as long as nothing else in the test program leaves a registration in the global
    // loader.
    EXPECT_EQ(GetDetailLoader()->Count(), 0);

    // After the end, in a process of its own: no loader comes back and registering does nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, so the steps above are
    // repeated there and the parent's loader stays alive. The block ends a loader that still holds
    // an entry; exit code 0 reports that GetDetailLoader gives null afterwards.
    EXPECT_EXIT(
        {
            RegisterDetailHelper(SummaryGUID, TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
            FinalizeDetailLoader();
            RegisterDetailHelper(SummaryGUID, TBaseDetailHelperClass::Of<ShapeHelper>(), typeid(Shape));
            UnRegisterDetailHelper(SummaryGUID);
            std::exit(GetDetailLoader() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
