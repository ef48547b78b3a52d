#pragma once

// Our vertical grid in place of the component suite's: a list of rows, each a header cell
// (caption and image) beside a value cell. Category rows span both cells and are drawn bold on
// a shaded band; editor rows carry a value and optional header and content styles. Rows may
// hold child rows, shown indented below them. The rows hold all state; the control is a
// QTreeView over a model of them, and a delegate paints the cells.

#include <memory>
#include <vector>

#include <QList>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include "foundation/ZelUtils.h"

namespace plat {

class ImageList;
class VerticalGrid;
class VerticalGridModel;

// The look of a cell: background and text colour (clDefault: the skin's) and font style.
struct GridStyle {
    TColor Color = clDefault;
    TColor TextColor = clDefault;
    TFontStyles FontStyle;
};
// Rows share their styles with whoever made them; none means the grid's own look.
using GridStyleRef = std::shared_ptr<const GridStyle>;
using GridStyles = QList<GridStyleRef>;

// The class of a row to add.
enum class RowClass { Category, Editor };

class VerticalGridRow {
public:
    virtual ~VerticalGridRow();
    VerticalGridRow(const VerticalGridRow &) = delete;
    VerticalGridRow &operator=(const VerticalGridRow &) = delete;

    RowClass Class() const { return FClass; }
    VerticalGrid *Grid() const { return FGrid; }
    // None for a top-level row.
    VerticalGridRow *Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    // None for an index out of range.
    VerticalGridRow *Items(int AIndex) const;
    // The index among the parent's (or the grid's top-level) rows.
    int Index() const;

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    // An index into the grid's image list; one outside it shows no image.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);

protected:
    explicit VerticalGridRow(RowClass AClass) : FClass(AClass) {}
    void Changed();

private:
    friend class VerticalGrid;
    friend class VerticalGridModel;

    RowClass FClass;
    VerticalGrid *FGrid = nullptr;
    VerticalGridRow *FParent = nullptr;
    std::vector<std::unique_ptr<VerticalGridRow>> FChildren;
    QString FCaption;
    int FImageIndex = -1;
};

class CategoryRow final : public VerticalGridRow {
private:
    friend class VerticalGrid;
    CategoryRow() : VerticalGridRow(RowClass::Category) {}
};

class EditorRow final : public VerticalGridRow {
public:
    // Shown as text; a null value shows nothing.
    const QVariant &Value() const { return FValue; }
    void SetValue(const QVariant &AValue);
    const GridStyleRef &HeaderStyle() const { return FHeaderStyle; }
    void SetHeaderStyle(GridStyleRef AValue);
    const GridStyleRef &ContentStyle() const { return FContentStyle; }
    void SetContentStyle(GridStyleRef AValue);

private:
    friend class VerticalGrid;
    EditorRow() : VerticalGridRow(RowClass::Editor) {}

    QVariant FValue;
    GridStyleRef FHeaderStyle;
    GridStyleRef FContentStyle;
};

class VerticalGrid : public QTreeView {
public:
    explicit VerticalGrid(QWidget *AParent = nullptr);
    ~VerticalGrid() override;

    // Adds a row of the class as the last top-level row, or as the last child of AParent (a row
    // of this grid; none: top level). A row added below another opens its parent.
    VerticalGridRow *Add(RowClass AClass);
    VerticalGridRow *AddChild(VerticalGridRow *AParent, RowClass AClass);
    // Removes and frees every row.
    void ClearRows();

    // All rows, children included, counted and indexed in display order (each row followed by
    // its children).
    int RowCount() const;
    VerticalGridRow *Rows(int AIndex) const;

    // The index, among the rows that can be shown, of the row at the top of the view; 0 without
    // rows. Setting it scrolls as far towards that row as the view allows.
    int TopVisibleRowIndex() const;
    void SetTopVisibleRowIndex(int AIndex);
    // The height of a row as laid out (0 for a row hidden below a closed one).
    int CalculatedHeight(const VerticalGridRow *ARow) const;

    // Every row has this height; 0 or less: from the font and the images.
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int AValue);
    int HeaderWidth() const { return FHeaderWidth; }
    void SetHeaderWidth(int AValue);
    // Whether the header cells (captions and images) are shown beside the values.
    bool ShowHeaders() const { return FShowHeaders; }
    void SetShowHeaders(bool AValue);

    // The list the rows' images come from; not owned, forgotten when the list ends.
    ImageList *Images() const { return FImages; }
    void SetImages(ImageList *AImages);

    // While any bracket is open the grid does not repaint.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // The height that every row gets.
    int EffectiveRowHeight() const;

private:
    friend class VerticalGridRow;
    friend class VerticalGridModel;

    VerticalGridRow *Insert(VerticalGridRow *AParent, RowClass AClass);
    void RowChanged(VerticalGridRow *ARow);
    void CollectRows(const std::vector<std::unique_ptr<VerticalGridRow>> &ARows,
                     std::vector<VerticalGridRow *> &AResult) const;
    // Runs the view's pending layout so that scrolling and heights see the current rows.
    void LayoutNow() const;

    VerticalGridModel *FModel;
    std::vector<std::unique_ptr<VerticalGridRow>> FRows;
    ImageList *FImages = nullptr;
    int FImagesListener = 0;
    int FRowHeight = 0;
    int FHeaderWidth = 150;
    bool FShowHeaders = true;
    int FUpdateCount = 0;
};

} // namespace plat
