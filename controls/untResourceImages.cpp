#include "controls/untResourceImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include "controls/ImageList.h"
#include "foundation/Classes.h"
#include "foundation/ZelUtils.h"

namespace {

// Resource names are upper-cased by ASCII rules only, as the platform's resource lookup does.
QString ResourceKey(const QString &AResName)
{
    QString key = AResName;
    for (QChar &c : key)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return key;
}

} // namespace

std::unique_ptr<QImage> LoadPNGFromResource(const QString &AResName)
{
    const QString name = ResourceKey(AResName);
    QFile resource(QStringLiteral(":/RCDATA/") + name);
    if (name.isEmpty() || !resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    QImageReader reader(&resource, "PNG");
    auto image = std::make_unique<QImage>();
    if (!reader.read(image.get()))
        throw EInvalidGraphic(QStringLiteral("Resource %1 is not a valid PNG image: %2").arg(name, reader.errorString()));
    return image;
}

std::unique_ptr<QPixmap> LoadBitmapFromResource(const QString &AResName)
{
    std::unique_ptr<QImage> png = LoadPNGFromResource(AResName);
    if (!png)
        return nullptr;
    return std::make_unique<QPixmap>(QPixmap::fromImage(*png));
}

void AssignBitmapFromResource(QPixmap *ABitmap, const QString &AResName)
{
    if (!ABitmap || AResName.isEmpty())
        return;
    std::unique_ptr<QPixmap> bitmap = LoadBitmapFromResource(AResName);
    if (bitmap)
        *ABitmap = *bitmap;
}

void LoadImageListFromResource(plat::ImageList *AImageList, const QString &AResName)
{
    if (!AImageList)
        throw Exception(QStringLiteral("Error Loading Image List [Image List Must Be Assigned]"));
    if (AResName.isEmpty())
        throw Exception(QStringLiteral("Error Loading Image List [Resource Name Not Specified]"));
    try {
        std::unique_ptr<QPixmap> bitmap = LoadBitmapFromResource(AResName);
        // A strip narrower than one image of the list adds nothing: a list left short of its
        // images is an error, not a quiet success.
        if (!bitmap || AImageList->Add(*bitmap) < 0)
            throw EInvalidGraphic(QStringLiteral("Resource %1 holds no image of %2 x %3 pixels")
                                      .arg(ResourceKey(AResName))
                                      .arg(AImageList->Width())
                                      .arg(AImageList->Height()));
    } catch (...) {
        AImageList->Clear();
        throw;
    }
}

void SaveBitmapToStream(const QPixmap *ABitmap, TMemoryStream *AStream)
{
    if (!ABitmap || !AStream)
        return;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    const QImage image = ABitmap->toImage();
    if (image.isNull() || !image.save(&buffer, IsRemoteSession() ? "BMP" : "PNG"))
        return;
    AStream->Write(data.constData(), data.size());
}
