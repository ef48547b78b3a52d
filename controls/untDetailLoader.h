#pragma once

// The detail loader: a registry of detail helpers, each registered under a GUID for one exact
// class of object, that loads objects into a vertical grid or an HTML viewer through the helper
// of each object's class. One global loader serves the program: helpers register with it by an
// explicit call at start-up and unregister at the end, before the loader's own end.

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include <QList>
#include <QString>

#include "controls/VerticalGrid.h"
#include "controls/untBaseDetailHelper.h"
#include "foundation/GUIDHelper.h"
#include "foundation/SysUtils.h"

class TZelHTMLViewer;

// One registration: its identifier, the helper class and the exact class of the objects it serves.
class TDetailLoaderItem : public TObject {
public:
    TDetailLoaderItem(const TGUID &AGUID, const TBaseDetailHelperClass &AHelperClass, std::type_index AObjectClass)
        : FGUID(AGUID), FHelperClass(AHelperClass), FObjectClass(AObjectClass)
    {
    }

    const TGUID &GUID() const { return FGUID; }
    const TBaseDetailHelperClass &HelperClass() const { return FHelperClass; }
    std::type_index ObjectClass() const { return FObjectClass; }

private:
    TGUID FGUID;
    TBaseDetailHelperClass FHelperClass;
    std::type_index FObjectClass;
};

// What users of the loader call. An interface reference never frees the loader.
class IDetailLoader {
public:
    // {AC727387-AAFD-48CF-86D5-C32777469D07}
    static constexpr TGUID IID{0xAC727387, 0xAAFD, 0x48CF, {0x86, 0xD5, 0xC3, 0x27, 0x77, 0x46, 0x9D, 0x07}};

    virtual void LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags, const plat::GridStyles &AStyles) = 0;
    virtual void LoadDetail(const QList<TObject *> &AObjects, plat::VerticalGrid *AGrid, int AFlags,
                            const plat::GridStyles &AStyles) = 0;
    virtual void LoadDetail(TObject *AObject, TZelHTMLViewer *AViewer) = 0;
    virtual void LoadDetail(const QList<TObject *> &AObjects, TZelHTMLViewer *AViewer) = 0;

protected:
    ~IDetailLoader() = default;
};

class TDetailLoader : public TObject, public IDetailLoader {
public:
    TDetailLoader() = default;
    ~TDetailLoader() override;
    TDetailLoader(const TDetailLoader &) = delete;
    TDetailLoader &operator=(const TDetailLoader &) = delete;

    // Appends a registration. An identifier that is registered already raises Exception
    // "Helper {GUID} Already Registered" and changes nothing. Another registration for the same
    // object class is accepted; lookups by class find the earlier one.
    virtual void RegisterHelper(const TGUID &AGUID, const TBaseDetailHelperClass &AHelperClass,
                                std::type_index AObjectClass);
    // Removes the registration of that identifier; nothing for one that is not registered.
    void UnRegisterHelper(const TGUID &AGUID);
    // The first registration, in registration order, of that identifier / of exactly that class
    // (a descendant of a registered class finds nothing); none otherwise.
    TDetailLoaderItem *ItemByGUID(const TGUID &AGUID) const;
    TDetailLoaderItem *ItemByClass(std::type_index AClass) const;
    // Frees the registration and returns its former index; -1 (nothing freed) when it is not one
    // of this loader's.
    int Remove(const TDetailLoaderItem *AItem);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // None for an index out of range.
    TDetailLoaderItem *Items(int AIndex) const;

    // Into a grid: nothing for no objects or no grid. Otherwise, inside the grid's update
    // bracket, the grid's rows are replaced by what the helper of each object's class loads
    // (objects without a registration, and empty entries, are passed over). Whatever happens,
    // the grid then shows its headers, gets back its top row when it has that many rows, and
    // repaints again; an error goes on to the caller, with the rows loaded before it.
    void LoadDetail(TObject *AObject, plat::VerticalGrid *AGrid, int AFlags, const plat::GridStyles &AStyles) override;
    void LoadDetail(const QList<TObject *> &AObjects, plat::VerticalGrid *AGrid, int AFlags,
                    const plat::GridStyles &AStyles) override;
    // Into a viewer: each object's helper adds to what the viewer shows; the viewer is not
    // cleared, and is handed on as it is, none included.
    void LoadDetail(TObject *AObject, TZelHTMLViewer *AViewer) override;
    void LoadDetail(const QList<TObject *> &AObjects, TZelHTMLViewer *AViewer) override;

    // The height of all the grid's rows, each with its one-pixel line; 0 without a grid.
    static int CalcContentHeight(const plat::VerticalGrid *AGrid);

private:
    // Runs ALoad with a new helper for each object that has a registration, in order; the
    // helper is freed after its object, also when loading fails.
    void ForEachHelper(const QList<TObject *> &AObjects,
                       const std::function<void(TBaseDetailHelper &, TObject *)> &ALoad) const;

    std::vector<std::unique_ptr<TDetailLoaderItem>> FItems;
};

// The global loader, made on first use; none once FinalizeDetailLoader has run.
TDetailLoader *GetDetailLoader();
// Register and unregister with the global loader; nothing once it has ended. A malformed GUID
// text raises the GUID conversion's error.
void RegisterDetailHelper(const QString &AGUID, const TBaseDetailHelperClass &AHelperClass,
                          std::type_index AObjectClass);
void UnRegisterDetailHelper(const QString &AGUID);
// Ends the global loader with its registrations; later calls find no loader and make none. Runs
// by itself at the program's exit when nobody called it before.
void FinalizeDetailLoader();
