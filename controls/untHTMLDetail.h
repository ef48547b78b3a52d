#pragma once

// A small tree of typed detail items. Each item carries a caption, a value and display
// attributes, and is at the same time the ordered list of its child items, which it owns.
// Callers build a tree once and hand it to a renderer (a vertical grid through a detail helper,
// HTML, text or XML).

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"

namespace plat {
class XmlNode;
}

enum THTMLDetailType : std::uint8_t { tpeInteger, tpeReal, tpeString, tpeDateTime, tpeDate, tpeTime };

// "Integer", "Real", "String", "DateTime", "Date"; "Time" for tpeTime and any other value.
QString DetailTypeToStr(THTMLDetailType AType);
// Case-sensitive against the first five names; every other text (the empty one too) is tpeTime.
THTMLDetailType StrToDetailType(const QString &AText);

enum THTMLThemeMode : std::uint8_t { tmTheme, tmNoTheme, tmEmail };

class THTMLDetail : public TObject {
public:
    // An item with every field at its default, then the caption, value and image index given.
    explicit THTMLDetail(const QString &AText = QString(), const QString &AValue = QString(),
                         int AImageIndex = -1);
    // Frees the subtree. An item that still stands in a list leaves that list first, so the
    // list never holds a freed item.
    ~THTMLDetail() override;

    THTMLDetail(const THTMLDetail &) = delete;
    THTMLDetail &operator=(const THTMLDetail &) = delete;

    // --- The item as the list of its children. These operations leave Parent alone.

    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EArgumentOutOfRangeException for an index outside 0 .. Count - 1.
    THTMLDetail *Items(int AIndex) const;
    // The first entry that is AItem, or -1.
    int IndexOf(const THTMLDetail *AItem) const;
    // Insert takes an index from 0 to Count (EArgumentOutOfRangeException otherwise); Append
    // adds at the end and returns the new index. The raw-pointer forms move an item that stands
    // in some list (this one included) out of that list first; the index then counts in this
    // list as it stands after the move. Taking an item into its own subtree raises Exception.
    void Insert(int AIndex, std::unique_ptr<THTMLDetail> &&AItem);
    void Insert(int AIndex, THTMLDetail *AItem);
    int Append(std::unique_ptr<THTMLDetail> &&AItem);
    int Append(THTMLDetail *AItem);

    class const_iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = THTMLDetail *;
        const_iterator() = default;
        explicit const_iterator(std::vector<std::unique_ptr<THTMLDetail>>::const_iterator AIt) : FIt(AIt) {}
        THTMLDetail *operator*() const { return FIt->get(); }
        const_iterator &operator++() { ++FIt; return *this; }
        const_iterator operator++(int) { auto old = *this; ++FIt; return old; }
        bool operator==(const const_iterator &) const = default;

    private:
        std::vector<std::unique_ptr<THTMLDetail>>::const_iterator FIt;
    };
    const_iterator begin() const { return const_iterator(FItems.begin()); }
    const_iterator end() const { return const_iterator(FItems.end()); }

    // --- Building, copying, searching and pruning.

    // Adds a child item (see the two-step placement in the source) and returns it.
    THTMLDetail *Add(const QString &AText, const QString &AValue, int AImageIndex, TColor AColor,
                     const TFontStyles &AStyle, const QString &AAfter);
    THTMLDetail *Add(TAlignment AAlignment, const QString &AText, const QString &AValue, int AImageIndex,
                     TColor AColor, const TFontStyles &AStyle, const QString &AAfter);
    // Adopts an item: Parent becomes this item; it goes right after AAfter when AAfter stands in
    // this list, else at the end. The unique_ptr form takes a free item (and leaves the caller's
    // pointer untouched when it raises); the raw-pointer form moves an item out of the list that
    // holds it (an item held by no list must come as a unique_ptr). Returns the item, or none for
    // none. Adopting this item or one of its ancestors raises Exception.
    THTMLDetail *AddDetails(std::unique_ptr<THTMLDetail> &&AValue, const THTMLDetail *AAfter = nullptr);
    THTMLDetail *AddDetails(THTMLDetail *AValue, const THTMLDetail *AAfter = nullptr);
    // Makes this item a deep copy of ASource, apart from BoldValue, TextBelow and Truncated,
    // which take their defaults, and Parent, which becomes none. Nothing happens for none or for
    // the item itself; a source inside this item's subtree (or one holding this item) is copied
    // before this item is cleared.
    void Assign(const THTMLDetail *ASource);
    // Resets every field to its default and frees all children in list order.
    void Clear();
    // The first item of the subtree, in pre-order, whose caption matches AText, or, for
    // "name.n", the n-th child (1-based) of the first item whose caption matches the name.
    // A caption matches when it equals the text ignoring case, or, unless AExactMatch, when it
    // begins with the text (case-sensitive). None when nothing matches.
    THTMLDetail *DetailByText(const QString &AText, bool AExactMatch);
    // Frees a direct child and returns its former index; -1 (nothing freed) when AValue is not
    // a direct child.
    int Remove(const THTMLDetail *AValue);

    // --- Fields.

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment AValue) { FAlignment = AValue; }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue) { FColor = AValue; }
    THTMLDetailType DetailType() const { return FDetailType; }
    void SetDetailType(THTMLDetailType AValue) { FDetailType = AValue; }
    const QString &HTML() const { return FHTML; }
    void SetHTML(const QString &AValue) { FHTML = AValue; }
    const QString &HTMLLink() const { return FHTMLLink; }
    void SetHTMLLink(const QString &AValue) { FHTMLLink = AValue; }
    const QString &ImageID() const { return FImageID; }
    void SetImageID(const QString &AValue) { FImageID = AValue; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    // A plain back reference to the item in whose list this item stands; owns nothing.
    THTMLDetail *Parent() const { return FParent; }
    void SetParent(THTMLDetail *AValue) { FParent = AValue; }
    const TFontStyles &Style() const { return FStyle; }
    void SetStyle(const TFontStyles &AValue) { FStyle = AValue; }
    bool BoldValue() const { return FBoldValue; }
    void SetBoldValue(bool AValue) { FBoldValue = AValue; }
    const QString &Text() const { return FText; }
    void SetText(const QString &AValue) { FText = AValue; }
    const QString &TextBelow() const { return FTextBelow; }
    void SetTextBelow(const QString &AValue) { FTextBelow = AValue; }
    const QString &Value() const { return FValue; }
    void SetValue(const QString &AValue) { FValue = AValue; }
    const QString &ValueRaw() const { return FValueRaw; }
    void SetValueRaw(const QString &AValue) { FValueRaw = AValue; }
    bool Truncated() const { return FTruncated; }
    void SetTruncated(bool AValue) { FTruncated = AValue; }

    // --- Renderings (untHTMLDetailHTML.cpp). Every item text is escaped before it enters HTML.

    // The viewer layout: each section a pair of tables, the collapsed one shown and the expanded
    // one hidden, numbered in pre-order from ATableID + 1 on (ATableID ends at the last number
    // used). Items without an image show AImgBlank (-1: none); the item keeps its own index.
    QString GetAsHTML(int &ATableID, int AImgExpand, int AImgCollapse, int AImgBlank, bool ADisabled, bool AFillHeight,
                      bool AHTMLOnly) const;
    // The flat layout with the cell class "style1". ABackgroundColor is the group colour when
    // the look-and-feel has no painter; the other arguments only pass down to the children.
    QString GetAsHTML(TColor ABackgroundColor, TColor AColorDark, TColor AColorLight, THTMLThemeMode AThemeMode) const;
    // An indented text tree with the values aligned, marked tokens expanded.
    QString GetAsText() const;

    // --- XML (untHTMLDetailXML.cpp).

    // Nested "HTMLDetail" elements (version 2) holding the fields that differ from their
    // defaults; an item with nothing to write and no children is empty text.
    virtual QString AsXML() const;
    // Loads the text's tree into this item without clearing it first: fields are overwritten,
    // children appended. Empty text loads nothing; text that does not parse raises Exception and
    // leaves the item as it was. Loading errors below that are not passed on (see
    // LoadObjectFromXML).
    void SetAsXML(const QString &AValue);
    // Fills this item (ATopLevel) or a new child from ANode in version AVersion (1 or less: the
    // element's "version" attribute decides). An element that fails to load is dropped with what
    // it had loaded, and its siblings go on; the top-level item keeps what was loaded before the
    // failure. Elements nested deeper than MaxXMLDepth items fail the same way.
    virtual void LoadObjectFromXML(const plat::XmlNode &ANode, bool ATopLevel, int AVersion);

    static constexpr int MaxXMLDepth = 256;

private:
    bool CaptionMatches(const QString &AText, bool AExactMatch) const;
    // True when this item is AItem or stands below it in the lists that hold it.
    bool IsWithin(const THTMLDetail *AItem) const;
    // Takes this item out of the list that holds it, without freeing it.
    std::unique_ptr<THTMLDetail> Detach();
    void CheckAdoptable(const THTMLDetail *AItem) const;
    void InsertOwned(int AIndex, std::unique_ptr<THTMLDetail> AItem);

    TAlignment FAlignment = taCenter;
    TColor FColor = clDefault;
    THTMLDetailType FDetailType = tpeString;
    QString FHTML;
    QString FHTMLLink;
    QString FImageID;
    int FImageIndex = -1;
    THTMLDetail *FParent = nullptr;
    TFontStyles FStyle;
    bool FBoldValue = true;
    QString FText;
    QString FTextBelow;
    QString FValue;
    QString FValueRaw;
    bool FTruncated = false;

    std::vector<std::unique_ptr<THTMLDetail>> FItems;
    // The item whose list holds this one (not always Parent: Clear, Assign and the plain list
    // operations leave the two apart).
    THTMLDetail *FOwner = nullptr;
};
