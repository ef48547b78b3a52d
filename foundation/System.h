#pragma once

// Class references over the common root class TObject (in SysUtils): a reference asks whether
// an object is of a class or of one derived from it.

#include "foundation/SysUtils.h"

// Empty, or the test "is this object of class T or of a class derived from T". An empty
// reference accepts every object, a null object included; a set one accepts no null object.
class TClass {
public:
    TClass() = default;

    template <typename T>
    static TClass Of()
    {
        TClass c;
        c.FTest = [](const TObject *AObject) { return dynamic_cast<const T *>(AObject) != nullptr; };
        return c;
    }

    bool IsEmpty() const { return FTest == nullptr; }
    bool Accepts(const TObject *AObject) const { return !FTest || (AObject && FTest(AObject)); }

private:
    bool (*FTest)(const TObject *) = nullptr;
};
