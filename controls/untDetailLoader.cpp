/*
 * Keeps helper registrations in one owning list and turns each load request into a lookup by the
 * object's run-time class, a short-lived helper and a call to its load method. Single-object calls
 * wrap their object in a one-element list, so both targets run through ForEachHelper; the grid
 * path alone adds an update bracket and restores the view. The free functions forward to one
 * global instance, whose pointer and end flag decide whether it is made, used or absent.
 */
#include "controls/untDetailLoader.h"

#include <cstdlib>
#include <utility>

TDetailLoader::~TDetailLoader()
{
    Clear();
}

void TDetailLoader::RegisterHelper(const TGUID &AGUID, const TBaseDetailHelperClass &AHelperClass,
                                   std::type_index AObjectClass)
{
    if (ItemByGUID(AGUID))
        throw Exception(Format(QStringLiteral("Helper %s Already Registered"), {GUIDToText(AGUID)}));
    FItems.push_back(std::make_unique<TDetailLoaderItem>(AGUID, AHelperClass, AObjectClass));
}

void TDetailLoader::UnRegisterHelper(const TGUID &AGUID)
{
    if (const TDetailLoaderItem *item = ItemByGUID(AGUID))
        Remove(item);
}

TDetailLoaderItem *TDetailLoader::ItemByGUID(const TGUID &AGUID) const
{
    for (const auto &item : FItems)
        if (item->GUID() == AGUID)
            return item.get();
    return nullptr;
}

TDetailLoaderItem *TDetailLoader::ItemByClass(std::type_index AClass) const
{
    for (const auto &item : FItems)
        if (item->ObjectClass() == AClass)
            return item.get();
    return nullptr;
}

int TDetailLoader::Remove(const TDetailLoaderItem *AItem)
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[i].get() == AItem) {
            // The item moves into a local first, so it is freed at the return, when the list has
            // already closed the gap.
            std::unique_ptr<TDetailLoaderItem> item = std::move(FItems[i]);
            FItems.erase(FItems.begin() + i);
            return i;
        }
    }
    return -1;
}

void TDetailLoader::Clear()
{
    std::vector<std::unique_ptr<TDetailLoaderItem>> items;
    items.swap(FItems);
    for (auto &item : items)
        item.reset();
}

TDetailLoaderItem *TDetailLoader::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[AIndex].get() : nullptr;
}

void TDetailLoader::LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags,
                               const plat::GridStyles &AStyles)
{
    LoadDetail(QList<TObject *>{AObject}, AGrid, AFlags, AStyles);
}

void TDetailLoader::LoadDetail(const QList<TObject *> &AObjects, plat::VerticalGrid *AGrid, int AFlags,
                               const plat::GridStyles &AStyles)
{
    if (AObjects.isEmpty() || !AGrid)
        return;
    AGrid->BeginUpdate();
    // Read before ClearRows, since the position belongs to the rows about to go. With top at 12, a
    // reload that yields 8 rows skips setting it back.
    const int top = AGrid->TopVisibleRowIndex();
    auto restore = [&] {
        AGrid->SetShowHeaders(true);
        if (top < AGrid->RowCount())
            AGrid->SetTopVisibleRowIndex(top);
        AGrid->EndUpdate();
    };
    try {
        AGrid->ClearRows();
        ForEachHelper(AObjects, [&](TBaseDetailHelper &AHelper, TObject *AObject) {
            AHelper.LoadDetail(AObject, AGrid, AFlags, AStyles);
        });
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TDetailLoader::LoadDetail(TObject *AObject, TZelHTMLViewer *AViewer)
{
    LoadDetail(QList<TObject *>{AObject}, AViewer);
}

void TDetailLoader::LoadDetail(const QList<TObject *> &AObjects, TZelHTMLViewer *AViewer)
{
    ForEachHelper(AObjects,
                  [&](TBaseDetailHelper &AHelper, TObject *AObject) { AHelper.LoadDetail(AObject, AViewer); });
}

void TDetailLoader::ForEachHelper(const QList<TObject *> &AObjects,
                                  const std::function<void(TBaseDetailHelper &, TObject *)> &ALoad) const
{
    for (TObject *object : AObjects) {
        if (!object)
            continue;
        // typeid on a dereferenced polymorphic object gives its run-time class, not TObject; for a
        // null pointer it would throw std::bad_typeid, hence the test above.
        const TDetailLoaderItem *item = ItemByClass(typeid(*object));
        if (!item)
            continue;
        std::unique_ptr<TBaseDetailHelper> helper = item->HelperClass().Create();
        ALoad(*helper, object);
    }
}

int TDetailLoader::CalcContentHeight(const plat::VerticalGrid *AGrid)
{
    if (!AGrid)
        return 0;
    int height = 0;
    // Rows of 20 and 30 give 21 + 31 = 52.
    for (int i = 0, count = AGrid->RowCount(); i < count; ++i)
        height += AGrid->CalculatedHeight(AGrid->Rows(i)) + 1;
    return height;
}

namespace {

// Plain values, so that no static destructor ends the loader before a late unregistration:
// the loader ends only through FinalizeDetailLoader.
TDetailLoader *GDetailLoader = nullptr;
bool GFinalizing = false;

} // namespace

TDetailLoader *GetDetailLoader()
{
    if (!GDetailLoader && !GFinalizing) {
        GDetailLoader = new TDetailLoader;
        // GFinalizing is not reset, so the loader is made once and one exit handler is registered.
        // After an earlier explicit FinalizeDetailLoader the handler deletes a null pointer, which
        // does nothing.
        std::atexit(FinalizeDetailLoader);
    }
    return GDetailLoader;
}

void RegisterDetailHelper(const QString &AGUID, const TBaseDetailHelperClass &AHelperClass,
                          std::type_index AObjectClass)
{
    TDetailLoader *loader = GetDetailLoader();
    if (!loader)
        return;
    loader->RegisterHelper(TextToGUID(AGUID), AHelperClass, AObjectClass);
}

void UnRegisterDetailHelper(const QString &AGUID)
{
    if (TDetailLoader *loader = GetDetailLoader())
        loader->UnRegisterHelper(TextToGUID(AGUID));
}

void FinalizeDetailLoader()
{
    GFinalizing = true;
    // The flag is set and the pointer emptied before the destructor starts, so a call to
    // GetDetailLoader during the destruction gets none, neither the dying loader nor a new one.
    delete std::exchange(GDetailLoader, nullptr);
}
