#pragma once

// The summary helper: loads a detail tree (THTMLDetail) into a vertical grid. An item with a
// caption or value becomes a category row at the top level, its children without children of
// their own the editor rows below it; every child with children becomes a category row of its
// own, after the rows of its parent. The wizard's page "Ready To Install" shows its summary of
// the choices this way; any user of the detail loader can show a detail tree with it.

#include "controls/untBaseDetailHelper.h"

class TSummaryHelper : public TBaseDetailHelper {
public:
    // Nothing for no object, no grid, an object that is no detail tree or one without
    // children. AFlags and AStyles are passed on to the nested loads.
    void LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags, const plat::GridStyles &AStyles) override;
    using TBaseDetailHelper::LoadDetail;
};

// The helper's registration with the detail loader, for detail trees, under its own GUID;
// the program's start registers it and its end removes it again.
inline constexpr char16_t kSummaryHelperGUID[] = u"{24C09F1C-47D2-4B54-AB82-6E8D08A203BC}";
void SummaryHelperInitialization();
void SummaryHelperFinalization();
