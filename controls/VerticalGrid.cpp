/*
 * Shows a tree of caption and value rows in a QTreeView. The grid owns the top-level rows and each
 * row owns its children; the model reads them directly and stores row addresses in its indexes,
 * while the delegate paints from the row itself. A setter on a row calls Changed, which travels
 * through the grid to the model's dataChanged and so to a repaint. Rows are added only through
 * Insert, which brackets the change for the view, and scroll or height queries first bring the
 * layout up to date.
 */
#include "controls/VerticalGrid.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"

namespace plat {

// The rows as an item model: column 0 the header cells, column 1 the values.
class VerticalGridModel : public QAbstractItemModel {
public:
    // The grid is also the Qt parent, which frees the model.
    explicit VerticalGridModel(VerticalGrid &AGrid) : QAbstractItemModel(&AGrid), FGrid(AGrid) {}

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override
    {
        if (AColumn < 0 || AColumn > 1 || (AParent.isValid() && AParent.column() != 0))
            return QModelIndex();
        // RowOf gives null for an invalid parent, and Siblings turns null into the grid's
        // top-level rows.
        const auto &rows = Siblings(RowOf(AParent));
        if (ARow < 0 || ARow >= int(rows.size()))
            return QModelIndex();
        return createIndex(ARow, AColumn, rows[ARow].get());
    }

    QModelIndex parent(const QModelIndex &AIndex) const override
    {
        const VerticalGridRow *row = RowOf(AIndex);
        return row ? IndexOf(row->Parent()) : QModelIndex();
    }

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override
    {
        if (AParent.isValid() && AParent.column() != 0)
            return 0;
        return int(Siblings(RowOf(AParent)).size());
    }

    int columnCount(const QModelIndex & = QModelIndex()) const override { return 2; }

    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        const VerticalGridRow *row = RowOf(AIndex);
        if (!row || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
            return QVariant();
        // A category answers with its caption in both columns, because its value cell is the one
        // drawn when the header column is hidden.
        const bool caption = AIndex.column() == 0 || row->Class() == RowClass::Category;
        return caption ? QVariant(row->Caption()) : QVariant(ValueText(row));
    }

    Qt::ItemFlags flags(const QModelIndex &AIndex) const override
    {
        return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    static QString ValueText(const VerticalGridRow *ARow)
    {
        // The class check is what makes the cast to EditorRow valid.
        if (ARow->Class() != RowClass::Editor)
            return QString();
        return static_cast<const EditorRow *>(ARow)->Value().toString();
    }

    QModelIndex IndexOf(const VerticalGridRow *ARow, int AColumn = 0) const
    {
        // The row's position is searched for on each call, so the index is right only until its
        // siblings change.
        return ARow ? createIndex(ARow->Index(), AColumn, const_cast<VerticalGridRow *>(ARow)) : QModelIndex();
    }

    VerticalGridRow *RowOf(const QModelIndex &AIndex) const
    {
        return AIndex.isValid() && AIndex.model() == this ? static_cast<VerticalGridRow *>(AIndex.internalPointer())
                                                          : nullptr;
    }

    // Call while the row is still missing from its siblings; AIndex is the place it will take.
    void BeginInsert(VerticalGridRow *AParent, int AIndex) { beginInsertRows(IndexOf(AParent), AIndex, AIndex); }
    void EndInsert() { endInsertRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // Covers both columns, since a caption, value or style change may touch either cell.
    void RowChanged(const VerticalGridRow *ARow) { emit dataChanged(IndexOf(ARow, 0), IndexOf(ARow, 1)); }

private:
    const std::vector<std::unique_ptr<VerticalGridRow>> &Siblings(const VerticalGridRow *AParent) const
    {
        return AParent ? AParent->FChildren : FGrid.FRows;
    }

    VerticalGrid &FGrid;
};

namespace {

// Paints each cell whole, without the base class. Colours are settled in layers: palette by row
// class, then the row's style, then the selection. The bands, lines, image and text follow in that
// order, so later ones lie on top.
class VerticalGridDelegate : public QStyledItemDelegate {
public:
    VerticalGridDelegate(VerticalGrid &AGrid, VerticalGridModel &AModel)
        : QStyledItemDelegate(&AGrid), FGrid(AGrid), FModel(AModel)
    {
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const VerticalGridRow *row = FModel.RowOf(AIndex);
        if (!row)
            return;
        const QPalette &palette = AOption.palette;
        const bool category = row->Class() == RowClass::Category;
        const bool header = category || AIndex.column() == 0;
        const GridStyle *style = nullptr;
        // Only editor rows have styles, so a category keeps the palette's look and the cast below
        // is reached for editors alone.
        if (!category) {
            const auto *editor = static_cast<const EditorRow *>(row);
            style = (header ? editor->HeaderStyle() : editor->ContentStyle()).get();
        }

        QColor background = palette.color(category ? QPalette::Button : QPalette::Base);
        QColor text = palette.color(category ? QPalette::ButtonText : QPalette::Text);
        QFont font = AOption.font;
        // Weight comes from the row class, not from the view's font. A style can add bold but not
        // remove it, whereas italic, underline and strike-out are set or cleared to match the
        // style.
        font.setBold(category);
        if (style) {
            if (style->Color != clDefault)
                background = ColorToQColor(style->Color);
            if (style->TextColor != clDefault)
                text = ColorToQColor(style->TextColor);
            if (style->FontStyle.count(fsBold))
                font.setBold(true);
            font.setItalic(style->FontStyle.count(fsItalic) > 0);
            font.setUnderline(style->FontStyle.count(fsUnderline) > 0);
            font.setStrikeOut(style->FontStyle.count(fsStrikeOut) > 0);
        }
        // The selection replaces style colours but leaves the font. Categories keep their band
        // even when selected.
        if (!category && (AOption.state & QStyle::State_Selected)) {
            background = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        }

        const QRect rect = AOption.rect;
        APainter->save();
        APainter->fillRect(rect, background);
        APainter->setPen(palette.color(QPalette::Mid));
        APainter->drawLine(rect.bottomLeft(), rect.bottomRight());
        // The divider between caption and value; a category has none because its band runs across
        // both.
        if (!category && header)
            APainter->drawLine(rect.topRight(), rect.bottomRight());

        int x = rect.left() + 3;
        if (header) {
            const ImageList *images = FGrid.Images();
            // An index outside the list, such as the initial -1, draws nothing and leaves no gap,
            // so the text starts at the left margin.
            if (images && images->IsValidIndex(row->ImageIndex())) {
                images->Draw(*APainter, x, rect.top() + (rect.height() - images->Height()) / 2, row->ImageIndex());
                x += images->Width() + 3;
            }
        }
        // In a cell from 0 to 99 the text starts at 3 and is 94 wide; a 16 pixel image moves it to
        // 22 and leaves 75. The lower bound keeps a very narrow cell from giving a negative width.
        const QRect textRect(x, rect.top(), std::max(0, rect.right() - x - 2), rect.height());
        APainter->setFont(font);
        APainter->setPen(text);
        const QString caption = header ? row->Caption() : VerticalGridModel::ValueText(row);
        // Line breaks become spaces so that a value of several lines is measured and shortened as
        // the single line it is drawn as.
        const QString shown = QFontMetrics(font).elidedText(QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                            Qt::ElideRight, textRect.width());
        APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        // The same height for each row is what the view's uniform row heights setting relies on.
        size.setHeight(FGrid.EffectiveRowHeight());
        return size;
    }

private:
    VerticalGrid &FGrid;
    VerticalGridModel &FModel;
};

} // namespace

// --- Rows

VerticalGridRow::~VerticalGridRow() = default;

VerticalGridRow *VerticalGridRow::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FChildren[AIndex].get() : nullptr;
}

// Found by a linear search, so no stored number needs correcting when rows are added. Gives -1 for
// a row not yet in its list.
int VerticalGridRow::Index() const
{
    const auto &siblings = FParent ? FParent->FChildren : FGrid->FRows;
    for (int i = 0; i < int(siblings.size()); ++i)
        if (siblings[i].get() == this)
            return i;
    return -1;
}

void VerticalGridRow::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    Changed();
}

void VerticalGridRow::SetImageIndex(int AValue)
{
    FImageIndex = AValue;
    Changed();
}

void VerticalGridRow::Changed()
{
    // The grid is unset until Insert assigns it.
    if (FGrid)
        FGrid->RowChanged(this);
}

void EditorRow::SetValue(const QVariant &AValue)
{
    FValue = AValue;
    Changed();
}

void EditorRow::SetHeaderStyle(GridStyleRef AValue)
{
    FHeaderStyle = std::move(AValue);
    Changed();
}

void EditorRow::SetContentStyle(GridStyleRef AValue)
{
    FContentStyle = std::move(AValue);
    Changed();
}

// --- Grid

VerticalGrid::VerticalGrid(QWidget *AParent) : QTreeView(AParent), FModel(new VerticalGridModel(*this))
{
    setModel(FModel);
    setItemDelegate(new VerticalGridDelegate(*this, *FModel));
    setHeaderHidden(true);
    // Lets the view measure one row for all, which holds because the delegate's sizeHint ignores
    // the row.
    setUniformRowHeights(true);
    // TopVisibleRowIndex reads the scroll bar as a row number and depends on this mode.
    setVerticalScrollMode(ScrollPerItem);
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setIndentation(12);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    setColumnWidth(0, FHeaderWidth);
}

VerticalGrid::~VerticalGrid()
{
    // The listener captures this grid, so it must be unregistered before the grid goes.
    SetImages(nullptr);
    // The view's own destruction must not ask a model whose rows are gone.
    setModel(nullptr);
    FRows.clear();
}

VerticalGridRow *VerticalGrid::Add(RowClass AClass) { return Insert(nullptr, AClass); }

// A parent of another grid is refused, since its children would be announced to the wrong model.
VerticalGridRow *VerticalGrid::AddChild(VerticalGridRow *AParent, RowClass AClass)
{
    if (AParent && AParent->FGrid != this)
        throw Exception(QStringLiteral("The parent row belongs to another grid"));
    return Insert(AParent, AClass);
}

VerticalGridRow *VerticalGrid::Insert(VerticalGridRow *AParent, RowClass AClass)
{
    std::unique_ptr<VerticalGridRow> row;
    if (AClass == RowClass::Category)
        row.reset(new CategoryRow);
    else
        row.reset(new EditorRow);
    // Grid and parent are set before the row is announced, as the view may ask for the new row's
    // parent and position as soon as EndInsert runs.
    row->FGrid = this;
    row->FParent = AParent;
    VerticalGridRow *result = row.get();
    auto &siblings = AParent ? AParent->FChildren : FRows;
    // Rows are appended: with three siblings present, the new one is announced and stored as row
    // 3.
    const int index = int(siblings.size());
    FModel->BeginInsert(AParent, index);
    siblings.push_back(std::move(row));
    FModel->EndInsert();
    const QModelIndex parent = FModel->IndexOf(AParent);
    // Spanning is a setting of the view for an existing row, so it has to wait until the insert is
    // finished. It follows the headers' visibility, as in SetShowHeaders.
    if (AClass == RowClass::Category)
        setFirstColumnSpanned(index, parent, FShowHeaders);
    if (parent.isValid())
        expand(parent);
    return result;
}

// Row pointers obtained earlier are invalid afterwards. The reset makes the view drop its indexes,
// which hold those same addresses.
void VerticalGrid::ClearRows()
{
    FModel->BeginReset();
    FRows.clear();
    FModel->EndReset();
}

// Appends in depth-first order and includes rows below closed ones. Row A with children A1 and A2,
// followed by B, gives A, A1, A2, B, so Rows(2) is A2.
void VerticalGrid::CollectRows(const std::vector<std::unique_ptr<VerticalGridRow>> &ARows,
                               std::vector<VerticalGridRow *> &AResult) const
{
    for (const auto &row : ARows) {
        AResult.push_back(row.get());
        CollectRows(row->FChildren, AResult);
    }
}

int VerticalGrid::RowCount() const
{
    std::vector<VerticalGridRow *> rows;
    CollectRows(FRows, rows);
    return int(rows.size());
}

// Walks the whole tree on each call, so a loop over the indexes repeats that walk every time.
VerticalGridRow *VerticalGrid::Rows(int AIndex) const
{
    std::vector<VerticalGridRow *> rows;
    CollectRows(FRows, rows);
    return AIndex >= 0 && AIndex < int(rows.size()) ? rows[AIndex] : nullptr;
}

// Const so that the queries can use it: it changes the view's layout, not the rows. Updating the
// geometries also refreshes the scroll bar's range.
void VerticalGrid::LayoutNow() const
{
    auto *self = const_cast<VerticalGrid *>(this);
    self->executeDelayedItemsLayout();
    self->updateGeometries();
}

int VerticalGrid::TopVisibleRowIndex() const
{
    if (FRows.empty())
        return 0;
    LayoutNow();
    // Scrolling goes by whole rows, so the scroll bar's position is the top row's index.
    return verticalScrollBar()->value();
}

void VerticalGrid::SetTopVisibleRowIndex(int AIndex)
{
    // The scroll bar limits the value to its range, so a range from before the latest rows were
    // added could stop the scroll short.
    LayoutNow();
    verticalScrollBar()->setValue(AIndex);
}

int VerticalGrid::CalculatedHeight(const VerticalGridRow *ARow) const
{
    if (!ARow || ARow->FGrid != this)
        return 0;
    LayoutNow();
    return rowHeight(FModel->IndexOf(ARow));
}

int VerticalGrid::EffectiveRowHeight() const
{
    if (FRowHeight > 0)
        return FRowHeight;
    // With a font height of 16 the text needs 20; a 24 pixel image needs 26, and the larger wins.
    const int text = fontMetrics().height() + 4;
    return FImages ? std::max(text, FImages->Height() + 2) : text;
}

void VerticalGrid::SetRowHeight(int AValue)
{
    FRowHeight = AValue;
    // The delegate reads the height during layout, so a new layout is enough to apply it.
    scheduleDelayedItemsLayout();
}

void VerticalGrid::SetHeaderWidth(int AValue)
{
    FHeaderWidth = std::max(0, AValue);
    setColumnWidth(0, FHeaderWidth);
}

void VerticalGrid::SetShowHeaders(bool AValue)
{
    FShowHeaders = AValue;
    setColumnHidden(0, !AValue);
    // Without the header cells a category row draws its caption in the value cell, as the view
    // draws no spanned row whose first cell is hidden.
    std::vector<VerticalGridRow *> rows;
    CollectRows(FRows, rows);
    // The span is kept per row in the view, so each category has to be switched, nested ones
    // included.
    for (const VerticalGridRow *row : rows)
        if (row->Class() == RowClass::Category)
            setFirstColumnSpanned(row->Index(), FModel->IndexOf(row->Parent()), AValue);
}

void VerticalGrid::SetImages(ImageList *AImages)
{
    // Setting the same list again must not register a second listener.
    if (AImages == FImages)
        return;
    if (FImages)
        FImages->RemoveListener(FImagesListener);
    FImages = AImages;
    FImagesListener = 0;
    if (FImages) {
        // Runs on each notification from the list, as its image height may affect the row height.
        // When the list is going away the pointer is cleared first, so neither the layout nor a
        // later SetImages touches it.
        FImagesListener = FImages->AddListener([this](bool AGone) {
            if (AGone)
                FImages = nullptr;
            scheduleDelayedItemsLayout();
            viewport()->update();
        });
    }
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void VerticalGrid::BeginUpdate()
{
    // Brackets nest: after two begins, the first end only lowers the count to 1 and the second
    // turns painting on again.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void VerticalGrid::EndUpdate()
{
    // An end without a begin is ignored, which keeps the count from going negative.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void VerticalGrid::RowChanged(VerticalGridRow *ARow)
{
    FModel->RowChanged(ARow);
}

} // namespace plat
