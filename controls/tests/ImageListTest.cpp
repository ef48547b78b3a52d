/*
 * Checks how ImageList cuts added strips into images, numbers them and draws them by index. Strips
 * have a different grey in each image, so a pixel read back tells which image it came from.
 */
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include "controls/ImageList.h"

using plat::ImageList;

namespace {

// A strip of ACount images of 16 x 16, each filled with its own grey level.
QPixmap Strip(int ACount, int AWidth = 16)
{
    QImage image(ACount * AWidth, 16, QImage::Format_ARGB32);
    // Image i gets grey level i * 10, so ACount may be at most 26: the next level, 260, is no
    // valid colour.
    for (int i = 0; i < ACount; ++i)
        for (int x = 0; x < AWidth; ++x)
            for (int y = 0; y < 16; ++y)
                image.setPixelColor(i * AWidth + x, y, QColor(i * 10, i * 10, i * 10));
    return QPixmap::fromImage(image);
}

} // namespace

TEST(ImageList, AStripIsCutIntoImagesOfTheListsWidthInOrder)
{
    ImageList list(16, 16);
    EXPECT_EQ(list.Add(Strip(4)), 0);
    // Add returns the index of the first image it added, here 4 after the four images of the first
    // strip.
    EXPECT_EQ(list.Add(Strip(2)), 4);
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Image(3).toImage().pixelColor(5, 5), QColor(30, 30, 30));
    // Index 5 is the second image of the second strip, hence grey 10. Its corner pixel would show
    // a cut that is off by one.
    EXPECT_EQ(list.Image(5).toImage().pixelColor(15, 15), QColor(10, 10, 10));
    EXPECT_TRUE(list.Image(6).isNull());
    EXPECT_TRUE(list.Image(-1).isNull());
}

TEST(ImageList, APartialImageAtTheEndOfAStripIsDropped)
{
    ImageList list(16, 16);
    // The strip of 48 pixels is cropped to 40: two whole images and 8 pixels left over.
    EXPECT_EQ(list.Add(QPixmap::fromImage(Strip(3).toImage().copy(0, 0, 40, 16))), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Add(QPixmap()), -1);
    EXPECT_EQ(list.Count(), 2);
}

TEST(ImageList, DrawingOutOfRangeDrawsNothingAndDisabledIsNotTheSameAsEnabled)
{
    ImageList list(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    list.Add(QPixmap::fromImage(red));

    auto drawn = [&](int AIndex, bool AEnabled) {
        // Starting from white makes "nothing drawn" visible as a white pixel.
        QImage target(16, 16, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        list.Draw(painter, 0, 0, AIndex, AEnabled);
        painter.end();
        return target.pixelColor(8, 8);
    };
    EXPECT_EQ(drawn(0, true), QColor(Qt::red));
    EXPECT_EQ(drawn(1, true), QColor(Qt::white));
    // Only a difference from plain red is required, so the disabled look may change freely.
    EXPECT_NE(drawn(0, false), QColor(Qt::red));
}
