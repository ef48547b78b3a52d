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

void PutLE(QByteArray &AData, quint32 AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AData.append(char((AValue >> (8 * i)) & 0xFF));
}

// A bitmap file of 32 bits per pixel with an alpha mask (a version 4 header), so that transparent
// pixels stay transparent; Qt's own writer drops the alpha channel.
QByteArray BitmapFile(const QImage &AImage)
{
    const QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    constexpr quint32 FileHeaderSize = 14;
    constexpr quint32 InfoHeaderSize = 108;
    const quint32 pixelBytes = quint32(image.width()) * quint32(image.height()) * 4;
    QByteArray data;
    data.reserve(int(FileHeaderSize + InfoHeaderSize + pixelBytes));
    data.append("BM", 2);
    PutLE(data, FileHeaderSize + InfoHeaderSize + pixelBytes, 4);
    PutLE(data, 0, 4);
    PutLE(data, FileHeaderSize + InfoHeaderSize, 4);
    PutLE(data, InfoHeaderSize, 4);
    PutLE(data, quint32(image.width()), 4);
    PutLE(data, quint32(image.height()), 4); // positive: rows bottom-up
    PutLE(data, 1, 2);                       // planes
    PutLE(data, 32, 2);                      // bits per pixel
    PutLE(data, 3, 4);                       // BI_BITFIELDS
    PutLE(data, pixelBytes, 4);
    PutLE(data, 2835, 4); // 72 dots per inch, in dots per metre
    PutLE(data, 2835, 4);
    PutLE(data, 0, 4);
    PutLE(data, 0, 4);
    PutLE(data, 0x00FF0000, 4); // red, green, blue and alpha masks
    PutLE(data, 0x0000FF00, 4);
    PutLE(data, 0x000000FF, 4);
    PutLE(data, 0xFF000000, 4);
    PutLE(data, 0x73524742, 4); // colour space "sRGB"
    data.append(QByteArray(36 + 12, '\0')); // end points and gamma, unused for sRGB
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            PutLE(data, row[x], 4);
    }
    return data;
}

} // namespace

std::unique_ptr<QImage> LoadPNGFromResource(const QString &AResName)
{
    const QString name = ResourceKey(AResName);
    QFile resource(QStringLiteral(":/RCDATA/") + name);
    if (name.isEmpty() || !resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
    QImageReader reader(&resource, "PNG");
    // Read by the built-in PNG reader: asking every image plugin whether it reads PNG would load
    // them all (and their libraries) at the program's start.
    reader.setAutoDetectImageFormat(false);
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
    const QImage image = ABitmap->toImage();
    if (image.isNull())
        return;
    QByteArray data;
    if (IsRemoteSession()) {
        data = BitmapFile(image);
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return;
    }
    AStream->Write(data.constData(), data.size());
}
