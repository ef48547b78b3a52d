/*
 * Checks how THTMLDetail keeps its tree: defaults, search, insertion, copying, moving and freeing.
 * A list owns the items in it; a free item is handed over as a unique_ptr, while a plain pointer
 * moves an item that already stands in a list. Shape prints a tree as nested text, so that whole
 * trees can be compared in one line. Destruction is observed through CountedDetail, which counts
 * into the file-wide map Freed; the tests that use it clear the map first and read it again after
 * the tree's scope has closed.
 */
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "controls/untHTMLDetail.h"

namespace {

// Appends a free item with that caption to AParent and returns it.
THTMLDetail *Child(THTMLDetail &AParent, const QString &AText, const QString &AValue = QString())
{
    // Ownership passes to AParent, so the returned pointer is borrowed and good while the item
    // stays in the tree.
    return AParent.AddDetails(std::make_unique<THTMLDetail>(AText, AValue));
}

// Takes the direct children alone; Shape is the one that goes down the whole tree.
QStringList Captions(const THTMLDetail &AItem)
{
    QStringList result;
    for (const THTMLDetail *child : AItem)
        result << child->Text();
    return result;
}

// The subtree as nested captions and values, to compare two trees.
QString Shape(const THTMLDetail &AItem)
{
    // A leaf gives caption=value; children follow in brackets, each with a trailing space. An item
    // A with the value 1 and the children A1 and A2 gives A=1(A1= A2= ).
    QString result = AItem.Text() + QLatin1Char('=') + AItem.Value();
    if (AItem.Count() > 0) {
        result += QLatin1Char('(');
        for (const THTMLDetail *child : AItem)
            result += Shape(*child) + QLatin1Char(' ');
        result += QLatin1Char(')');
    }
    return result;
}

// An item that records under its first caption how often it was destroyed.
std::map<QString, int> Freed;

// The caption is kept in a field of its own, because Clear may empty Text before the destructor
// runs.
class CountedDetail : public THTMLDetail {
public:
    explicit CountedDetail(const QString &AText) : THTMLDetail(AText), FName(AText) {}
    ~CountedDetail() override { ++Freed[FName]; }

private:
    QString FName;
};

THTMLDetail *Counted(THTMLDetail &AParent, const QString &AText)
{
    return AParent.AddDetails(std::make_unique<CountedDetail>(AText));
}

// Root > Summary, Paths (P1 P2 P3), sum, A (Inner (I1)), A.B.2
struct SearchTree {
    THTMLDetail Root{QStringLiteral("Root")};
    // The captions are chosen to collide: Summary stands before sum, and A.B.2 has dots although
    // an item A exists. A also holds A2 after Inner.
    SearchTree()
    {
        Child(Root, QStringLiteral("Summary"));
        THTMLDetail *paths = Child(Root, QStringLiteral("Paths"));
        for (const char *p : {"P1", "P2", "P3"})
            Child(*paths, QString::fromLatin1(p));
        Child(Root, QStringLiteral("sum"));
        THTMLDetail *a = Child(Root, QStringLiteral("A"));
        Child(*Child(*a, QStringLiteral("Inner")), QStringLiteral("I1"));
        Child(*a, QStringLiteral("A2"));
        Child(Root, QStringLiteral("A.B.2"));
    }
};

} // namespace

TEST(HTMLDetail, AFreshItemHasTheDefaultsAndClearReturnsToThem)
{
    THTMLDetail item(QStringLiteral("A"), QStringLiteral("1"), 5);
    EXPECT_EQ(item.Alignment(), taCenter);
    EXPECT_EQ(item.Color(), 0x20000000);
    EXPECT_EQ(item.DetailType(), tpeString);
    EXPECT_TRUE(item.BoldValue());
    EXPECT_EQ(item.ImageIndex(), 5);
    EXPECT_EQ(item.Parent(), nullptr);
    EXPECT_EQ(item.Count(), 0);

    THTMLDetail parent;
    // This sets the back pointer without handing the item over; it remains a local that frees
    // itself.
    item.SetParent(&parent);
    item.SetBoldValue(false);
    item.SetTruncated(true);
    item.SetStyle({fsBold});
    item.SetHTML(QStringLiteral("<b/>"));
    Child(item, QStringLiteral("child"));
    // Clear resets the flags and the parent too, and sets the image to -1, not to the 5 given at
    // construction.
    item.Clear();
    EXPECT_EQ(item.Text(), QString());
    EXPECT_EQ(item.Value(), QString());
    EXPECT_EQ(item.ImageIndex(), -1);
    EXPECT_EQ(item.Parent(), nullptr);
    EXPECT_TRUE(item.BoldValue());
    EXPECT_FALSE(item.Truncated());
    EXPECT_TRUE(item.Style().empty());
    EXPECT_TRUE(item.HTML().isEmpty());
    EXPECT_EQ(item.Count(), 0);
}

TEST(HTMLDetail, DetailByTextFollowsTheCaseAndChildNumberRules)
{
    SearchTree tree;
    // The search starts with the receiver and goes down in pre-order. An exact search compares
    // whole captions and ignores case; the other compares the beginning and respects case. A name,
    // a dot and a number pick a child counted from 1: Paths.2 finds Paths and then its second
    // child, P2.
    struct Row {
        const char *Name;
        const char *Text;
        bool Exact;
        const char *Expected; // caption of the item found; nullptr: none
    } rows[] = {
        {"EmptyTextIsTheReceiver", "", false, "Root"},
        {"EmptyTextExactMatchesNoCaption", "", true, nullptr},
        {"PrefixFindsTheFirstInPreOrder", "Sum", false, "Summary"},
        {"ExactIgnoresCase", "Sum", true, "sum"},
        {"ExactIsWholeCaption", "SUMMARY", true, "Summary"},
        {"PrefixIsCaseSensitive", "summ", false, nullptr},
        {"ChildNumber", "Paths.2", true, "P2"},
        {"ChildNumberLast", "Paths.3", true, "P3"},
        {"ChildNumberZero", "Paths.0", true, nullptr},
        {"ChildNumberPastTheEnd", "Paths.4", true, nullptr},
        {"ChildNumberNotANumber", "Paths.x", true, nullptr},
        {"ChildNumberByPrefix", "Pa.1", false, "P1"},
        {"ChildNumberExactNeedsTheWholeName", "Pa.1", true, nullptr},
        {"ChildNumberOfAGrandchild", "Inner.1", true, "I1"},
        {"DotFirstGivesNoNameExact", ".0", true, nullptr},
        {"DotFirstEmptyNameIsThePrefixOfTheReceiver", ".1", false, "Summary"},
        {"SplitAtTheFirstDotOnly", "A.B.2", true, "A.B.2"},
        {"NothingMatches", "Nowhere", false, nullptr},
    };
    // Two rows are less plain. A.B.2 is found by its whole caption, although A, the part before
    // the first dot, is an item as well. For .1 the empty name is a prefix of the receiver's
    // caption, so the result is the first child of Root, Summary.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const THTMLDetail *found = tree.Root.DetailByText(QString::fromLatin1(row.Text), row.Exact);
        // A null result is handled before the caption is read, so a wrong answer is reported for
        // its row and the remaining rows still run. The text streamed after the first check is
        // evaluated just when that check fails, and then found is not null.
        if (!row.Expected)
            EXPECT_EQ(found, nullptr) << found->Text().toStdString();
        else if (!found)
            ADD_FAILURE() << "nothing found, expected " << row.Expected;
        else
            EXPECT_EQ(found->Text(), QLatin1String(row.Expected));
    }
}

TEST(HTMLDetail, AddPlacesTheNewItemAfterTheNamedItemInThatItemsParent)
{
    // After is looked up by prefix from the receiver down, and the new item goes into the list
    // that holds the item found. That list may lie above the receiver: C called with C puts N into
    // Root, between C and D. The root has no parent and appends to itself; a receiver also appends
    // when nothing matches.
    struct Row {
        const char *Name;
        const char *Receiver; // caption of the item that Add is called on
        const char *After;
        const char *ExpectedParent;
        QStringList ExpectedOrder;
    } rows[] = {
        {"AfterAGrandchild", "Root", "G1", "C", {"G1", "N", "G2"}},
        {"AfterAGrandchildByPrefix", "Root", "G", "C", {"G1", "N", "G2"}},
        {"AfterTheReceiverItself", "C", "C", "Root", {"C", "N", "D"}},
        {"AfterTheRootItselfAppends", "Root", "Root", "Root", {"C", "D", "N"}},
        {"NoMatchAppends", "Root", "Nowhere", "Root", {"C", "D", "N"}},
        {"EmptyAfterAppends", "C", "", "C", {"G1", "G2", "N"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // The tree is built anew for each row, since Add changes it.
        THTMLDetail root(QStringLiteral("Root"));
        THTMLDetail *c = root.Add(QStringLiteral("C"), QString(), -1, clDefault, {}, QString());
        c->Add(QStringLiteral("G1"), QString(), -1, clDefault, {}, QString());
        c->Add(QStringLiteral("G2"), QString(), -1, clDefault, {}, QString());
        root.Add(QStringLiteral("D"), QString(), -1, clDefault, {}, QString());

        THTMLDetail *receiver = root.DetailByText(QString::fromLatin1(row.Receiver), true);
        // An empty After must not be searched for: an empty prefix matches the receiver, so N
        // would land beside C instead of inside it.
        THTMLDetail *added = receiver->Add(taLeftJustify, QStringLiteral("N"), QStringLiteral("v"), 3,
                                           clWindowText, {fsBold}, QString::fromLatin1(row.After));
        THTMLDetail *parent = root.DetailByText(QString::fromLatin1(row.ExpectedParent), true);
        EXPECT_EQ(added->Parent(), parent);
        EXPECT_EQ(Captions(*parent), row.ExpectedOrder);
        EXPECT_EQ(added->Alignment(), taLeftJustify);
        EXPECT_EQ(added->Value(), QStringLiteral("v"));
        EXPECT_EQ(added->ImageIndex(), 3);
        EXPECT_EQ(added->Color(), clWindowText);
        EXPECT_EQ(added->Style(), TFontStyles{fsBold});
    }
}

TEST(HTMLDetail, AssignCopiesTheTreeButNotBoldValueTextBelowTruncatedOrParent)
{
    THTMLDetail parent;
    THTMLDetail source(QStringLiteral("S"), QStringLiteral("v"), 4);
    source.SetAlignment(taRightJustify);
    source.SetColor(clHighlight);
    source.SetDetailType(tpeDate);
    source.SetImageID(QStringLiteral("img"));
    source.SetHTML(QStringLiteral("<i>x</i>"));
    source.SetHTMLLink(QStringLiteral("lnk"));
    source.SetStyle({fsBold, fsItalic});
    source.SetValueRaw(QStringLiteral("raw"));
    // These three settings differ from the defaults, so the checks on the target would notice if
    // they were copied.
    source.SetBoldValue(false);
    source.SetTextBelow(QStringLiteral("below"));
    source.SetTruncated(true);
    THTMLDetail *sourceChild = Child(source, QStringLiteral("C1"), QStringLiteral("1"));
    Child(*sourceChild, QStringLiteral("G"), QStringLiteral("2"));

    THTMLDetail target(QStringLiteral("old"));
    // The old parent, like the stale child below, has to be gone after Assign.
    target.SetParent(&parent);
    Child(target, QStringLiteral("stale"));
    target.Assign(&source);

    EXPECT_EQ(Shape(target), Shape(source));
    EXPECT_EQ(target.Alignment(), taRightJustify);
    EXPECT_EQ(target.Color(), clHighlight);
    EXPECT_EQ(target.DetailType(), tpeDate);
    EXPECT_EQ(target.ImageID(), QStringLiteral("img"));
    EXPECT_EQ(target.ImageIndex(), 4);
    EXPECT_EQ(target.HTML(), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(target.HTMLLink(), QStringLiteral("lnk"));
    EXPECT_EQ(target.Style(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(target.ValueRaw(), QStringLiteral("raw"));
    EXPECT_TRUE(target.BoldValue());
    EXPECT_TRUE(target.TextBelow().isEmpty());
    EXPECT_FALSE(target.Truncated());
    EXPECT_EQ(target.Parent(), nullptr);
    ASSERT_EQ(target.Count(), 1);
    // The copy is deep: the target has items of its own, and their parents lead into the new tree,
    // not into the source.
    EXPECT_NE(target.Items(0), sourceChild);
    EXPECT_EQ(target.Items(0)->Parent(), &target);
    EXPECT_EQ(target.Items(0)->Items(0)->Parent(), target.Items(0));
}

TEST(HTMLDetail, AssignFromNoneItselfADescendantOrAnAncestorIsSafe)
{
    auto build = [](THTMLDetail &ARoot) {
        ARoot.SetText(QStringLiteral("R"));
        THTMLDetail *a = Child(ARoot, QStringLiteral("A"), QStringLiteral("1"));
        Child(*a, QStringLiteral("A1"));
        Child(*a, QStringLiteral("A2"));
        Child(ARoot, QStringLiteral("B"), QStringLiteral("2"));
    };
    const QString whole = QStringLiteral("R=(A=1(A1= A2= ) B=2 )");

    THTMLDetail root;
    build(root);
    // A null source is ignored; it does not empty the item.
    root.Assign(nullptr);
    EXPECT_EQ(Shape(root), whole);
    root.Assign(&root);
    EXPECT_EQ(Shape(root), whole);

    // From a descendant: the item takes the descendant's content, which it held before.
    root.Assign(root.Items(0));
    EXPECT_EQ(Shape(root), QStringLiteral("A=1(A1= A2= )"));

    // From an ancestor: the item becomes a copy of the whole tree as it stood.
    THTMLDetail other;
    build(other);
    THTMLDetail *a = other.Items(0);
    // The source contains the target and changes along with it, so the copy has to come from the
    // tree as it was before. The item keeps its place in the list, with B after it.
    a->Assign(&other);
    EXPECT_EQ(Shape(*a), whole);
    EXPECT_EQ(Shape(other), QStringLiteral("R=(") + whole + QStringLiteral(" B=2 )"));
}

TEST(HTMLDetail, EveryItemIsFreedExactlyOnce)
{
    Freed.clear();
    {
        auto root = std::make_unique<CountedDetail>(QStringLiteral("root"));
        THTMLDetail *a = Counted(*root, QStringLiteral("a"));
        Counted(*Counted(*a, QStringLiteral("a1")), QStringLiteral("a1x"));
        THTMLDetail *b = Counted(*root, QStringLiteral("b"));
        THTMLDetail *b1 = Counted(*b, QStringLiteral("b1"));
        Counted(*root, QStringLiteral("c"));
        THTMLDetail *d = Counted(*root, QStringLiteral("d"));
        Counted(*d, QStringLiteral("d1"));

        // A grandchild is not the receiver's to remove.
        EXPECT_EQ(root->Remove(b1), -1);
        EXPECT_TRUE(Freed.empty());

        // Remove returns the index the item had and frees it with its whole subtree.
        EXPECT_EQ(root->Remove(a), 0);
        EXPECT_EQ((std::map<QString, int>{{"a", 1}, {"a1", 1}, {"a1x", 1}}), Freed);

        // Clear frees the children and leaves the item itself in its parent's list.
        b->Clear();
        EXPECT_EQ(Freed[QStringLiteral("b1")], 1);
        EXPECT_EQ(Freed.count(QStringLiteral("b")), 0u);

        // An item deleted while its list holds it leaves the list.
        delete d;
        EXPECT_EQ(Captions(*root), (QStringList{QString(), "c"})); // b lost its caption to Clear
    }
    // Remove accounts for a, a1 and a1x, Clear for b1, delete for d and d1, and the end of the
    // root for itself, b and c. A second count would mean that an item was still listed after it
    // was freed.
    const std::map<QString, int> once{{"root", 1}, {"a", 1}, {"a1", 1}, {"a1x", 1}, {"b", 1},
                                      {"b1", 1},   {"c", 1}, {"d", 1},  {"d1", 1}};
    EXPECT_EQ(Freed, once);
}

TEST(HTMLDetail, AddingAnItemThatStandsInAListMovesIt)
{
    Freed.clear();
    {
        THTMLDetail left(QStringLiteral("L")), right(QStringLiteral("R"));
        THTMLDetail *x = Counted(left, QStringLiteral("x"));
        Counted(left, QStringLiteral("y"));
        THTMLDetail *z = Counted(right, QStringLiteral("z"));

        // The second argument names the item to stand behind. The moved item leaves its old list
        // and gets a new parent without being freed.
        EXPECT_EQ(right.AddDetails(x, z), x);
        EXPECT_EQ(Captions(left), QStringList{"y"});
        EXPECT_EQ(Captions(right), (QStringList{"z", "x"}));
        EXPECT_EQ(x->Parent(), &right);

        // Moving within one list: the index counts after the move.
        right.Insert(0, x);
        EXPECT_EQ(Captions(right), (QStringList{"x", "z"}));
        // x is taken out before it is added, so it gets index 1 and the list still has two items.
        EXPECT_EQ(right.Append(x), 1);
        EXPECT_EQ(Captions(right), (QStringList{"z", "x"}));
        EXPECT_TRUE(Freed.empty());
    }
    // Each item is freed by the list it ended in: x and z by right, y by left.
    EXPECT_EQ((std::map<QString, int>{{"x", 1}, {"y", 1}, {"z", 1}}), Freed);
}

TEST(HTMLDetail, AnItemCannotBeTakenIntoItsOwnSubtree)
{
    auto root = std::make_unique<THTMLDetail>(QStringLiteral("root"));
    THTMLDetail *a = Child(*root, QStringLiteral("a"));
    THTMLDetail *a1 = Child(*a, QStringLiteral("a1"));

    // Taking an item into itself or below itself would close a ring that no root holds.
    // AddDetails, Insert and Append are tried in turn, as each is a way to add.
    EXPECT_THROW(a->AddDetails(a), Exception);
    EXPECT_THROW(a1->AddDetails(a), Exception);
    EXPECT_THROW(a1->Insert(0, a), Exception);
    EXPECT_THROW(a1->Append(a), Exception);
    // The caller keeps a free item that could not be adopted.
    EXPECT_THROW(a1->AddDetails(std::move(root)), Exception);
    // The failed call must leave the pointer filled. Had it been consumed, the tree would have
    // been freed, with a and a1 in it.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(*root), QStringLiteral("root=(a=(a1= ) )"));
    // An item that no list holds cannot be handed over by a plain pointer.
    THTMLDetail loose;
    // Accepting this pointer would leave the list to free a local variable.
    EXPECT_THROW(a->AddDetails(&loose), Exception);
    EXPECT_EQ(a->Count(), 1);
}

TEST(HTMLDetail, ListIndexesOutsideTheItemsRaise)
{
    THTMLDetail root;
    Child(root, QStringLiteral("a"));
    // One item is held, so 1 is the first index past the end.
    EXPECT_THROW(root.Items(1), EArgumentOutOfRangeException);
    EXPECT_THROW(root.Items(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(root.Insert(2, std::make_unique<THTMLDetail>()), EArgumentOutOfRangeException);
    root.Insert(0, std::make_unique<THTMLDetail>(QStringLiteral("first")));
    EXPECT_EQ(Captions(root), (QStringList{"first", "a"}));
    EXPECT_EQ(root.IndexOf(root.Items(1)), 1);
    EXPECT_EQ(root.IndexOf(&root), -1);
    // The plain list operations leave Parent alone.
    EXPECT_EQ(root.Items(0)->Parent(), nullptr);
}

TEST(HTMLDetail, DetailTypeNames)
{
    const struct {
        THTMLDetailType Type;
        const char *Text;
    } rows[] = {{tpeInteger, "Integer"}, {tpeReal, "Real"}, {tpeString, "String"},
                {tpeDateTime, "DateTime"}, {tpeDate, "Date"}, {tpeTime, "Time"}};
    for (const auto &row : rows) {
        EXPECT_EQ(DetailTypeToStr(row.Type), QLatin1String(row.Text));
        EXPECT_EQ(StrToDetailType(QLatin1String(row.Text)), row.Type);
    }
    // Time is the fallback in both directions: a value outside the listed types gives its name,
    // and an unknown text gives tpeTime. A text has to match in case and without extra blanks, so
    // a caller cannot tell a misspelt name from Time.
    EXPECT_EQ(DetailTypeToStr(THTMLDetailType(9)), QStringLiteral("Time"));
    for (const char *other : {"string", "", "Integer ", "x"})
        EXPECT_EQ(StrToDetailType(QLatin1String(other)), tpeTime) << other;
}
