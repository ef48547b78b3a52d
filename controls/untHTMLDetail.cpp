/*
 * Builds, moves, copies, searches and frees trees of detail items. Two links lead upwards: FOwner
 * follows the list that really holds an item and steers moving and freeing, while FParent is a
 * looser reference that callers may set and that Add uses for placement. Insertions end in
 * InsertOwned, which sets FOwner, and moves start with Detach, which clears it. Cycle checks come
 * before either, so a refused item stays where it was. Code that frees children clears their
 * FOwner first, because the destructor of an owned item tries to leave its list.
 */
#include "controls/untHTMLDetail.h"

#include <algorithm>

namespace {

// Indexed by the enum value, so the order must follow THTMLDetailType, with tpeTime last; the
// clamp and the search loop below both rely on that.
const char *const DetailTypeNames[] = {"Integer", "Real", "String", "DateTime", "Date", "Time"};

[[noreturn]] void RaiseOutOfRange()
{
    throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
}

} // namespace

QString DetailTypeToStr(THTMLDetailType AType)
{
    return QString::fromLatin1(DetailTypeNames[std::min<int>(AType, tpeTime)]);
}

THTMLDetailType StrToDetailType(const QString &AText)
{
    for (int i = tpeInteger; i < tpeTime; ++i)
        if (AText == QLatin1String(DetailTypeNames[i]))
            return THTMLDetailType(i);
    return tpeTime;
}

THTMLDetail::THTMLDetail(const QString &AText, const QString &AValue, int AImageIndex)
{
    Clear();
    FText = AText;
    FValue = AValue;
    FImageIndex = AImageIndex;
}

THTMLDetail::~THTMLDetail()
{
    // Deleted while a list still holds it: the list lets go of it instead of freeing it again.
    if (FOwner)
        Detach().release();
    Clear();
}

THTMLDetail *THTMLDetail::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseOutOfRange();
    return FItems[AIndex].get();
}

int THTMLDetail::IndexOf(const THTMLDetail *AItem) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].get() == AItem)
            return i;
    return -1;
}

void THTMLDetail::Insert(int AIndex, std::unique_ptr<THTMLDetail> &&AItem)
{
    if (AIndex < 0 || AIndex > Count())
        RaiseOutOfRange();
    if (!AItem)
        return;
    // Checked before the pointer is moved from, so when this raises the caller still owns the
    // item.
    CheckAdoptable(AItem.get());
    InsertOwned(AIndex, std::move(AItem));
}

void THTMLDetail::Insert(int AIndex, THTMLDetail *AItem)
{
    // The index counts in this list as it will stand once the item has left its old place.
    const int count = Count() - (AItem && AItem->FOwner == this ? 1 : 0);
    // In a list of three, moving one of its own items allows 0 to 2, where 2 puts it last.
    if (AIndex < 0 || AIndex > count)
        RaiseOutOfRange();
    if (!AItem)
        return;
    CheckAdoptable(AItem);
    InsertOwned(AIndex, AItem->Detach());
}

int THTMLDetail::Append(std::unique_ptr<THTMLDetail> &&AItem)
{
    if (!AItem)
        return -1;
    Insert(Count(), std::move(AItem));
    return Count() - 1;
}

int THTMLDetail::Append(THTMLDetail *AItem)
{
    if (!AItem)
        return -1;
    Insert(Count() - (AItem->FOwner == this ? 1 : 0), AItem);
    return Count() - 1;
}

THTMLDetail *THTMLDetail::Add(const QString &AText, const QString &AValue, int AImageIndex, TColor AColor,
                              const TFontStyles &AStyle, const QString &AAfter)
{
    return Add(taCenter, AText, AValue, AImageIndex, AColor, AStyle, AAfter);
}

THTMLDetail *THTMLDetail::Add(TAlignment AAlignment, const QString &AText, const QString &AValue,
                              int AImageIndex, TColor AColor, const TFontStyles &AStyle, const QString &AAfter)
{
    auto item = std::make_unique<THTMLDetail>(AText, AValue, -1);
    item->FAlignment = AAlignment;
    item->FImageIndex = AImageIndex;
    item->FColor = AColor;
    item->FStyle = AStyle;
    item->FParent = this;
    if (!AAfter.isEmpty()) {
        // The search covers this item and its whole subtree, by prefix too, so the new item may
        // land beside a match deeper down, or beside this item in its own parent's list. A match
        // without a Parent falls through to the plain append, as does no match.
        THTMLDetail *after = DetailByText(AAfter, false);
        if (after && after->FParent)
            return after->FParent->AddDetails(std::move(item), after);
    }
    THTMLDetail *result = item.get();
    InsertOwned(Count(), std::move(item));
    return result;
}

THTMLDetail *THTMLDetail::AddDetails(std::unique_ptr<THTMLDetail> &&AValue, const THTMLDetail *AAfter)
{
    if (!AValue)
        return nullptr;
    CheckAdoptable(AValue.get());
    THTMLDetail *result = AValue.get();
    result->FParent = this;
    const int after = AAfter ? IndexOf(AAfter) : -1;
    InsertOwned(after >= 0 ? after + 1 : Count(), std::move(AValue));
    return result;
}

THTMLDetail *THTMLDetail::AddDetails(THTMLDetail *AValue, const THTMLDetail *AAfter)
{
    if (!AValue)
        return nullptr;
    CheckAdoptable(AValue);
    // Detached before the position is looked up, because leaving this list can shift AAfter. In A,
    // B, C, moving A after C finds C at 1 and inserts at 2, giving B, C, A. An item given as its
    // own AAfter is no longer found and goes to the end. Parent is set afterwards, since Detach
    // may clear it.
    std::unique_ptr<THTMLDetail> item = AValue->Detach();
    item->FParent = this;
    const int after = AAfter ? IndexOf(AAfter) : -1;
    InsertOwned(after >= 0 ? after + 1 : Count(), std::move(item));
    return AValue;
}

void THTMLDetail::Assign(const THTMLDetail *ASource)
{
    if (!ASource || ASource == this)
        return;
    if (ASource->IsWithin(this) || IsWithin(ASource)) {
        // Clearing this item would free (part of) the source before it is read: copy it first.
        THTMLDetail copy;
        copy.Assign(ASource);
        // The copy stands outside both trees, so this second call takes the direct path below.
        Assign(&copy);
        return;
    }
    Clear();
    FAlignment = ASource->FAlignment;
    FColor = ASource->FColor;
    FDetailType = ASource->FDetailType;
    FImageID = ASource->FImageID;
    FImageIndex = ASource->FImageIndex;
    FHTML = ASource->FHTML;
    FHTMLLink = ASource->FHTMLLink;
    FStyle = ASource->FStyle;
    FText = ASource->FText;
    FValue = ASource->FValue;
    FValueRaw = ASource->FValueRaw;
    for (const THTMLDetail *child : *ASource) {
        auto item = std::make_unique<THTMLDetail>();
        // Filled before it is adopted: Assign starts with Clear, which would wipe the Parent that
        // AddDetails sets.
        item->Assign(child);
        AddDetails(std::move(item));
    }
}

void THTMLDetail::Clear()
{
    FAlignment = taCenter;
    FBoldValue = true;
    FColor = clDefault;
    FDetailType = tpeString;
    FHTML.clear();
    FHTMLLink.clear();
    FImageID.clear();
    FImageIndex = -1;
    FParent = nullptr;
    FStyle.clear();
    FText.clear();
    FTextBelow.clear();
    FTruncated = false;
    FValue.clear();
    FValueRaw.clear();

    // The children leave FItems before they are freed, and each loses its FOwner first. Otherwise
    // a child's destructor would call Detach and look for itself in a list that is already empty.
    std::vector<std::unique_ptr<THTMLDetail>> items;
    items.swap(FItems);
    for (auto &item : items) {
        item->FOwner = nullptr;
        item.reset();
    }
}

bool THTMLDetail::CaptionMatches(const QString &AText, bool AExactMatch) const
{
    // "type" and "Ty" both match the caption "Type", but "ty" does not, as only the full
    // comparison ignores case. Without AExactMatch an empty text matches whatever the caption is.
    return FText.compare(AText, Qt::CaseInsensitive) == 0
           || (!AExactMatch && FText.startsWith(AText, Qt::CaseSensitive));
}

THTMLDetail *THTMLDetail::DetailByText(const QString &AText, bool AExactMatch)
{
    if (CaptionMatches(AText, AExactMatch))
        return this;
    // The split is at the first dot: "Files.2" gives the child at index 1 of an item matching
    // "Files". A number that is zero, too large or unreadable, as in "Files.a.2", selects nothing
    // here, and the search goes on below.
    if (const int dot = AText.indexOf(QLatin1Char('.')); dot >= 0) {
        if (CaptionMatches(AText.left(dot), AExactMatch)) {
            bool ok = false;
            int number = AText.mid(dot + 1).toInt(&ok, 10);
            if (!ok)
                number = -1;
            if (number >= 1 && number <= Count())
                return FItems[number - 1].get();
        }
    }
    // The text goes down whole, dot included, so the name part can match at a deeper level.
    for (const auto &child : FItems)
        if (THTMLDetail *found = child->DetailByText(AText, AExactMatch))
            return found;
    return nullptr;
}

int THTMLDetail::Remove(const THTMLDetail *AValue)
{
    const int index = AValue ? IndexOf(AValue) : -1;
    if (index < 0)
        return -1;
    std::unique_ptr<THTMLDetail> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
    // With FOwner cleared, the destructor does not try to detach an item that has already left the
    // list.
    item->FOwner = nullptr;
    item.reset();
    return index;
}

bool THTMLDetail::IsWithin(const THTMLDetail *AItem) const
{
    // Follows FOwner rather than FParent, since Parent can be none or point elsewhere while the
    // item still stands in a list.
    for (const THTMLDetail *p = this; p; p = p->FOwner)
        if (p == AItem)
            return true;
    return false;
}

std::unique_ptr<THTMLDetail> THTMLDetail::Detach()
{
    THTMLDetail *owner = FOwner;
    if (!owner)
        throw Exception(QStringLiteral("The detail item belongs to no list; hand it over as its owner"));
    const auto it = std::find_if(owner->FItems.begin(), owner->FItems.end(),
                                 [this](const auto &AItem) { return AItem.get() == this; });
    std::unique_ptr<THTMLDetail> self = std::move(*it);
    owner->FItems.erase(it);
    FOwner = nullptr;
    // A back reference to the list it left would outlive that list.
    if (FParent == owner)
        FParent = nullptr;
    return self;
}

void THTMLDetail::CheckAdoptable(const THTMLDetail *AItem) const
{
    // An item placed below itself would form a ring of owners that nothing outside holds, and
    // IsWithin would then walk it without end.
    if (IsWithin(AItem))
        throw Exception(QStringLiteral("A detail item cannot be added to itself or to an item below it"));
}

void THTMLDetail::InsertOwned(int AIndex, std::unique_ptr<THTMLDetail> AItem)
{
    AItem->FOwner = this;
    FItems.insert(FItems.begin() + AIndex, std::move(AItem));
}
