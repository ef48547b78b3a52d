/*
 * Builds the rows of a vertical grid for detail views. The category and editor helpers go through
 * one function that checks the grid and chooses between a top-level and a child row, then fill in
 * caption, image, value and styles. The shorter overloads forward to the fuller ones with null for
 * what the caller left out. Both LoadDetail bodies do nothing but throw.
 */
#include "controls/untBaseDetailHelper.h"

namespace {

[[noreturn]] void RaiseAbstract()
{
    throw EAbstractError(QStringLiteral("Abstract Error"));
}

} // namespace

// A call that ends up in this body fails loudly instead of leaving the grid silently empty.
void TBaseDetailHelper::LoadDetail(TObject *, plat::VerticalGrid *, int, const plat::GridStyles &)
{
    RaiseAbstract();
}

void TBaseDetailHelper::LoadDetail(TObject *, TZelHTMLViewer *)
{
    RaiseAbstract();
}

plat::VerticalGridRow *TBaseDetailHelper::AddGridRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                                     plat::RowClass AClass)
{
    // Checked before anything is created, so a null grid raises an exception and adds no row. A
    // null parent is valid and means a top-level row.
    if (!AGrid)
        throw Exception(QStringLiteral("No grid to add a row to"));
    return AParent ? AGrid->AddChild(AParent, AClass) : AGrid->Add(AClass);
}

plat::CategoryRow *TBaseDetailHelper::AddCategoryRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                                     const QString &ACaption, int AImageIndex)
{
    // The unchecked cast relies on the row class requested in the same call; change one and the
    // other must follow.
    auto *row = static_cast<plat::CategoryRow *>(AddGridRow(AGrid, AParent, plat::RowClass::Category));
    row->SetCaption(ACaption);
    row->SetImageIndex(AImageIndex);
    return row;
}

plat::CategoryRow *TBaseDetailHelper::AddCategoryRow(plat::VerticalGrid *AGrid, const QString &ACaption,
                                                     int AImageIndex)
{
    return AddCategoryRow(AGrid, nullptr, ACaption, AImageIndex);
}

plat::EditorRow *TBaseDetailHelper::AddEditorRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                                 const QString &ACaption, const QVariant &AValue, int AImageIndex,
                                                 plat::GridStyleRef AHeaderStyle, plat::GridStyleRef AContentStyle)
{
    auto *row = static_cast<plat::EditorRow *>(AddGridRow(AGrid, AParent, plat::RowClass::Editor));
    row->SetCaption(ACaption);
    row->SetImageIndex(AImageIndex);
    row->SetValue(AValue);
    // The style references were received by value, so they can be moved into the row.
    row->SetContentStyle(std::move(AContentStyle));
    row->SetHeaderStyle(std::move(AHeaderStyle));
    return row;
}

plat::EditorRow *TBaseDetailHelper::AddEditorRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                                 const QString &ACaption, const QVariant &AValue, int AImageIndex)
{
    return AddEditorRow(AGrid, AParent, ACaption, AValue, AImageIndex, nullptr, nullptr);
}
