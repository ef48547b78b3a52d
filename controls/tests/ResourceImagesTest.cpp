/*
 * Checks the way of pictures from named resources into image lists and bitmaps, and from bitmaps
 * into a stream. The loading tests use the two message type strips, which hold their pictures side
 * by side, and pin down the sizes, the lookup of names and what a failed load leaves behind. The
 * saving test writes two pictures one after the other and decodes them again from the stream's
 * bytes. The format depends on a process-wide remote session override, which a small scope guard
 * sets and clears.
 */
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "controls/ImageList.h"
#include "controls/untMessageTypeImages.h"
#include "controls/untResourceImages.h"
#include "foundation/Classes.h"
#include "foundation/ZelUtils.h"

using plat::ImageList;

namespace {

// The eight bytes that open a PNG file. The hex escape ends before the P, as that is no hex digit.
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

// Any pixel not fully transparent.
bool HasInk(const QImage &AImage)
{
    // Stops at the first pixel with some opacity; an image without pixels has no ink.
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (AImage.pixelColor(x, y).alpha() > 0)
                return true;
    return false;
}

QPixmap Filled(int AWidth, int AHeight, QColor AColor)
{
    QPixmap pixmap(AWidth, AHeight);
    pixmap.fill(AColor);
    return pixmap;
}

// The destructor clears the override even when a failed ASSERT leaves the test early, so the
// forced session kind cannot leak into later tests.
struct RemoteSession {
    explicit RemoteSession(bool ARemote) { SetRemoteSessionOverride(ARemote); }
    ~RemoteSession() { SetRemoteSessionOverride(std::nullopt); }
};

} // namespace

TEST(ResourceImages, BothStripsHoldSixteenDrawnPicturesOfTheirSize)
{
    const struct {
        QString Name;
        int Size;
    } strips[] = {{MessageTypeResName(), 16}, {MessageTypeLargeResName(), 32}};
    for (const auto &strip : strips) {
        std::unique_ptr<QImage> png = LoadPNGFromResource(strip.Name);
        ASSERT_TRUE(png) << qPrintable(strip.Name);
        // Sixteen square pictures in one line: 256 by 16 pixels for the small strip and 512 by 32
        // for the large one.
        EXPECT_EQ(png->size(), QSize(16 * strip.Size, strip.Size)) << qPrintable(strip.Name);
        EXPECT_TRUE(png->hasAlphaChannel()) << qPrintable(strip.Name);

        // The list's image size decides how the strip is cut: 512 pixels at a width of 32 give 16
        // pictures.
        ImageList list(strip.Size, strip.Size);
        LoadImageListFromResource(&list, strip.Name);
        ASSERT_EQ(list.Count(), 16) << qPrintable(strip.Name);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(HasInk(list.Image(i).toImage())) << qPrintable(strip.Name) << " picture " << i;
    }
    EXPECT_EQ(MessageTypeResName(), QStringLiteral("MESSAGETYPE"));
    EXPECT_EQ(MessageTypeLargeResName(), QStringLiteral("MESSAGETYPELARGE"));
}

TEST(ResourceImages, NamesAreLookedUpInUpperCase)
{
    ImageList list(16, 16);
    LoadImageListFromResource(&list, QStringLiteral("messageType"));
    EXPECT_EQ(list.Count(), 16);
    std::unique_ptr<QPixmap> bitmap = LoadBitmapFromResource(QStringLiteral("messagetypelarge"));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->size(), QSize(512, 32));
}

TEST(ResourceImages, AFailedLoadRaisesAndEmptiesTheList)
{
    const struct {
        const char *Case;
        bool List;
        int ImageSize;
        QString Name;
        QString Message;
    } rows[] = {
        {"no list", false, 16, QStringLiteral("MESSAGETYPE"),
         QStringLiteral("Error Loading Image List [Image List Must Be Assigned]")},
        {"no name", true, 16, QString(), QStringLiteral("Error Loading Image List [Resource Name Not Specified]")},
        {"no such resource", true, 16, QStringLiteral("NoSuchImage"), QStringLiteral("Resource NOSUCHIMAGE not found")},
        {"strip narrower than one image", true, 512, QStringLiteral("MESSAGETYPE"),
         QStringLiteral("Resource MESSAGETYPE holds no image of 512 x 512 pixels")},
    };
    for (const auto &row : rows) {
        ImageList list(row.ImageSize, row.ImageSize);
        // A pixmap three images wide is added as three pictures, so the list starts filled and a
        // cleared list can be told from an untouched one.
        list.Add(Filled(row.ImageSize * 3, row.ImageSize, Qt::red));
        ASSERT_EQ(list.Count(), 3);
        try {
            // In the last row the list wants images 512 pixels wide, but the strip has only 256,
            // so not one picture fits and the load raises.
            LoadImageListFromResource(row.List ? &list : nullptr, row.Name);
            ADD_FAILURE() << row.Case << ": no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), row.Message) << row.Case;
        }
        // The argument errors come before anything is touched; a failed load clears the list.
        const bool cleared = row.List && !row.Name.isEmpty();
        EXPECT_EQ(list.Count(), cleared ? 0 : 3) << row.Case;
    }
    EXPECT_THROW(LoadPNGFromResource(QStringLiteral("NOSUCHIMAGE")), EResNotFound);
}

TEST(ResourceImages, AssigningABitmapNeedsABitmapAndANameAndKeepsItOnFailure)
{
    // A missing bitmap or an empty name is quietly ignored here, unlike in
    // LoadImageListFromResource, which raises for both.
    EXPECT_NO_THROW(AssignBitmapFromResource(nullptr, QStringLiteral("MESSAGETYPE")));
    QPixmap bitmap = Filled(5, 5, Qt::blue);
    EXPECT_NO_THROW(AssignBitmapFromResource(&bitmap, QString()));
    EXPECT_EQ(bitmap.size(), QSize(5, 5));
    // The resource has to be loaded before the target is touched; the size checked next shows that
    // the old picture survives the exception.
    EXPECT_THROW(AssignBitmapFromResource(&bitmap, QStringLiteral("NOSUCHIMAGE")), EResNotFound);
    EXPECT_EQ(bitmap.size(), QSize(5, 5));
    AssignBitmapFromResource(&bitmap, QStringLiteral("MessageType"));
    EXPECT_EQ(bitmap.size(), QSize(256, 16));
}

TEST(ResourceImages, SavedBitmapsAreAppendedAtTheStreamsPositionAsPngOrInARemoteSessionAsBmp)
{
    const QPixmap red = Filled(7, 3, Qt::red);
    // Transparent but for one pixel: the transparency must survive either format.
    QImage dotted(4, 9, QImage::Format_ARGB32);
    dotted.fill(Qt::transparent);
    // Half transparent, with the green channel at its full 255, so the colour comes back exactly
    // even if it is stored multiplied by its alpha.
    dotted.setPixelColor(2, 5, QColor(0, 255, 0, 128));
    const QPixmap green = QPixmap::fromImage(dotted);
    const struct {
        bool Remote;
        QByteArray Signature;
        const char *Format;
    } rows[] = {{false, PngSignature, "PNG"}, {true, QByteArray("BM"), "BMP"}};
    for (const auto &row : rows) {
        RemoteSession session(row.Remote);
        TMemoryStream stream;
        // Four bytes come first, so that a save which started at the beginning of the stream or
        // replaced its content would be noticed.
        stream.Write("head", 4);
        SaveBitmapToStream(&red, &stream);
        // The first picture ends where the second starts; this position is used below to cut the
        // data in two.
        const std::int64_t second = stream.Position();
        SaveBitmapToStream(&green, &stream);
        const QByteArray &data = stream.Data();
        // Saving must leave the position at the end, or the next save would overwrite what was
        // just written.
        ASSERT_EQ(stream.Position(), data.size()) << row.Format;
        EXPECT_TRUE(data.startsWith("head")) << row.Format;
        EXPECT_EQ(data.mid(4, row.Signature.size()), row.Signature) << row.Format;
        EXPECT_EQ(data.mid(int(second), row.Signature.size()), row.Signature) << row.Format;
        // The bytes from 4 up to the second picture must decode on their own. The format is given
        // explicitly, so a picture saved in the other format is not accepted.
        const QImage first = QImage::fromData(data.mid(4, int(second) - 4), row.Format);
        const QImage last = QImage::fromData(data.mid(int(second)), row.Format);
        EXPECT_EQ(first.size(), QSize(7, 3)) << row.Format;
        EXPECT_EQ(first.pixelColor(3, 1), QColor(Qt::red)) << row.Format;
        EXPECT_EQ(last.size(), QSize(4, 9)) << row.Format;
        EXPECT_EQ(last.pixelColor(2, 5), QColor(0, 255, 0, 128)) << row.Format;
        // Fully transparent pixels away from the dot show that the alpha channel was kept and not
        // filled with a background.
        EXPECT_EQ(last.pixelColor(0, 0).alpha(), 0) << row.Format;
        EXPECT_EQ(last.pixelColor(3, 8).alpha(), 0) << row.Format;
    }
    TMemoryStream stream;
    // Without a bitmap nothing is written, and without a stream the call does nothing; neither is
    // an error.
    SaveBitmapToStream(nullptr, &stream);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_NO_THROW(SaveBitmapToStream(&red, nullptr));
}
