#pragma once

// The common root of the system's objects: a class with a virtual destructor, so that an owner
// that holds objects by their root (a tree list's node data) frees each through its own class,
// and a class reference that asks whether an object is of a class or of one derived from it.

class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = default;
    TObject &operator=(const TObject &) = default;
    virtual ~TObject() = default;
};

// A class reference: empty, or the test "is this object of class T or of a class derived
// from T". An empty reference accepts every object, a null object is of no class.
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
    // True for every object when empty; false for a null object otherwise.
    bool Accepts(const TObject *AObject) const { return !FTest || (AObject && FTest(AObject)); }

private:
    bool (*FTest)(const TObject *) = nullptr;
};
