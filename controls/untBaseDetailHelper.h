#pragma once

// A detail helper knows how to show the details of one class of object: it fills a vertical
// grid with rows, or hands the object to the HTML viewer. Helpers are made through their class
// reference for the loading of one object and freed afterwards, so they keep no state.

#include <memory>
#include <type_traits>
#include <typeinfo>

#include <QString>
#include <QVariant>

#include "controls/VerticalGrid.h"
#include "foundation/SysUtils.h"

class TZelHTMLViewer;

class TBaseDetailHelper : public TObject {
public:
    TBaseDetailHelper() = default;
    ~TBaseDetailHelper() override = default;

    // Loads the details of AObject into AGrid. Raises EAbstractError unless a descendant
    // provides it.
    virtual void LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags, const plat::GridStyles &AStyles);
    // Loads the details of AObject into AViewer. Raises EAbstractError unless a descendant
    // provides it.
    virtual void LoadDetail(TObject *AObject, TZelHTMLViewer *AViewer);

protected:
    // Row operations for descendants; each returns the new row, added as the last child of
    // AParent or, without one, as the last top-level row. A missing grid raises Exception.
    static plat::VerticalGridRow *AddGridRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                             plat::RowClass AClass);
    static plat::CategoryRow *AddCategoryRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                             const QString &ACaption, int AImageIndex);
    static plat::CategoryRow *AddCategoryRow(plat::VerticalGrid *AGrid, const QString &ACaption, int AImageIndex);
    static plat::EditorRow *AddEditorRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                         const QString &ACaption, const QVariant &AValue, int AImageIndex,
                                         plat::GridStyleRef AHeaderStyle, plat::GridStyleRef AContentStyle);
    static plat::EditorRow *AddEditorRow(plat::VerticalGrid *AGrid, plat::VerticalGridRow *AParent,
                                         const QString &ACaption, const QVariant &AValue, int AImageIndex);
};

// A class reference to a helper class: it makes new helpers of that class with their plain
// constructor. Made only from a class, so it never is empty.
class TBaseDetailHelperClass {
public:
    template <class THelper>
    static TBaseDetailHelperClass Of()
    {
        static_assert(std::is_base_of_v<TBaseDetailHelper, THelper>);
        return TBaseDetailHelperClass(typeid(THelper), [] { return std::unique_ptr<TBaseDetailHelper>(new THelper); });
    }

    std::unique_ptr<TBaseDetailHelper> Create() const { return FCreate(); }
    const std::type_info &ClassType() const { return *FClass; }
    bool operator==(const TBaseDetailHelperClass &AOther) const { return *FClass == *AOther.FClass; }

private:
    using Creator = std::unique_ptr<TBaseDetailHelper> (*)();
    TBaseDetailHelperClass(const std::type_info &AClass, Creator ACreate) : FClass(&AClass), FCreate(ACreate) {}

    const std::type_info *FClass;
    Creator FCreate;
};
