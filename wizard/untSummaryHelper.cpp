/*
 * Walks a detail tree depth first, turning it into grid rows, and ties that walk to THTMLDetail in
 * the detail loader's registry.
 */
#include "wizard/untSummaryHelper.h"

#include <typeindex>

#include "controls/untDetailLoader.h"
#include "controls/untHTMLDetail.h"

namespace {

// The category rows' image index: none of the form's images, so they show none.
constexpr int kCategoryImage = 72;

} // namespace

void TSummaryHelper::LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags, const plat::GridStyles &AStyles)
{
    const auto *detail = dynamic_cast<const THTMLDetail *>(AObject);
    if (!detail || !AGrid || detail->Count() == 0)
        return;
    plat::CategoryRow *category = nullptr;
    if (!detail->Text().isEmpty() || !detail->Value().isEmpty())
        category = AddCategoryRow(AGrid, detail->Text(), kCategoryImage);
    for (THTMLDetail *child : *detail) {
        // Without a category, because the item has neither caption nor value, a leaf child gets no
        // row at all.
        if (category && child->Count() == 0)
            AddEditorRow(AGrid, category, child->Text(), child->Value(), child->ImageIndex());
        // Called for leaves too, where the zero count ends it at once, so only children with
        // children add further categories.
        LoadDetail(child, AGrid, AFlags, AStyles);
    }
}

void SummaryHelperInitialization()
{
    RegisterDetailHelper(QString::fromUtf16(kSummaryHelperGUID), TBaseDetailHelperClass::Of<TSummaryHelper>(),
                         std::type_index(typeid(THTMLDetail)));
}

void SummaryHelperFinalization() { UnRegisterDetailHelper(QString::fromUtf16(kSummaryHelperGUID)); }
