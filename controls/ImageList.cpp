/*
 * Keeps equally sized pixmaps and tells its listeners when they change. Add cuts a strip into
 * cells that Image and Draw later find by index. The operations that alter the pixmaps end in
 * Changed, which calls the listeners with false; the destructor calls them with true. Sizes are
 * raised to at least 1, which keeps the division in Add valid.
 */
#include "controls/ImageList.h"

#include <QIcon>
#include <QPainter>

namespace plat {

ImageList::ImageList(int AWidth, int AHeight) : FWidth(std::max(1, AWidth)), FHeight(std::max(1, AHeight)) {}

ImageList::ImageList(const ImageList &AOther) : FWidth(AOther.FWidth), FHeight(AOther.FHeight), FImages(AOther.FImages) {}

ImageList &ImageList::operator=(const ImageList &AOther)
{
    if (this != &AOther) {
        FWidth = AOther.FWidth;
        FHeight = AOther.FHeight;
        FImages = AOther.FImages;
        Changed();
    }
    return *this;
}

ImageList::~ImageList()
{
    // A listener may remove itself while it hears of the end.
    const std::map<int, Listener> listeners = std::move(FListeners);
    for (const auto &[id, listener] : listeners)
        listener(true);
}

int ImageList::AddListener(Listener AListener)
{
    FListeners.emplace(FNextListener, std::move(AListener));
    return FNextListener++;
}

void ImageList::RemoveListener(int AId) { FListeners.erase(AId); }

void ImageList::Changed()
{
    // Iterating over a copy lets a listener add or remove listeners during its call without
    // breaking the loop.
    const std::map<int, Listener> listeners = FListeners;
    for (const auto &[id, listener] : listeners)
        listener(false);
}

void ImageList::SetSize(int AWidth, int AHeight)
{
    FWidth = std::max(1, AWidth);
    FHeight = std::max(1, AHeight);
    FImages.clear();
    Changed();
}

void ImageList::Clear()
{
    FImages.clear();
    Changed();
}

int ImageList::Add(const QPixmap &AStrip)
{
    // Whole cells only: a strip 50 wide with FWidth 16 gives 50 / 16 = 3 images, and the last 2
    // columns are dropped.
    const int count = AStrip.isNull() ? 0 : AStrip.width() / FWidth;
    if (count == 0)
        return -1;
    const int first = Count();
    for (int i = 0; i < count; ++i) {
        QPixmap image(FWidth, FHeight);
        // A new QPixmap has undefined content; the fill leaves the part below a strip lower than
        // FHeight clear.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawPixmap(0, 0, AStrip, i * FWidth, 0, FWidth, std::min(FHeight, AStrip.height()));
        painter.end();
        FImages.append(image);
    }
    Changed();
    return first;
}

QPixmap ImageList::Image(int AIndex) const
{
    return IsValidIndex(AIndex) ? FImages[AIndex] : QPixmap();
}

void ImageList::Draw(QPainter &APainter, int AX, int AY, int AIndex, bool AEnabled) const
{
    if (!IsValidIndex(AIndex))
        return;
    if (AEnabled) {
        APainter.drawPixmap(AX, AY, FImages[AIndex]);
        return;
    }
    const QPixmap disabled = QIcon(FImages[AIndex]).pixmap(FImages[AIndex].size(), QIcon::Disabled);
    APainter.drawPixmap(AX, AY, disabled);
}

} // namespace plat
