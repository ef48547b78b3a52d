#include "controls/ImageList.h"

#include <QIcon>
#include <QPainter>

namespace plat {

ImageList::ImageList(int AWidth, int AHeight) : FWidth(std::max(1, AWidth)), FHeight(std::max(1, AHeight)) {}

void ImageList::SetSize(int AWidth, int AHeight)
{
    FWidth = std::max(1, AWidth);
    FHeight = std::max(1, AHeight);
    FImages.clear();
}

int ImageList::Add(const QPixmap &AStrip)
{
    const int count = AStrip.isNull() ? 0 : AStrip.width() / FWidth;
    if (count == 0)
        return -1;
    const int first = Count();
    for (int i = 0; i < count; ++i) {
        QPixmap image(FWidth, FHeight);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawPixmap(0, 0, AStrip, i * FWidth, 0, FWidth, std::min(FHeight, AStrip.height()));
        painter.end();
        FImages.append(image);
    }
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
