#pragma once

// Images among the program's own resources: PNG files of the raw-data type, found by their
// names in upper case, turned into PNG images, bitmaps or the images of an image list; and a
// bitmap written to a stream.
//
// A PNG image is a QImage as decoded from the file (alpha kept); a bitmap is a QPixmap. Every
// object returned belongs to the caller.

#include <memory>

#include <QImage>
#include <QPixmap>

#include "foundation/SysUtils.h"

class TMemoryStream;

namespace plat {
class ImageList;
}

// No resource of that name.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// A resource that holds no readable image.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Adds the images of the resource (a strip is cut by the list's image width) in one go. A null
// list or an empty name raises "Error Loading Image List [...]"; any failure of the load or the
// add clears the list, dropping what it held before, and passes the error on.
void LoadImageListFromResource(plat::ImageList *AImageList, const QString &AResName);
// Does nothing for a null bitmap or an empty name; otherwise the bitmap becomes the resource's
// image, or stays as it was when the resource cannot be read (the error is passed on).
void AssignBitmapFromResource(QPixmap *ABitmap, const QString &AResName);
// Raises EResNotFound or EInvalidGraphic.
std::unique_ptr<QImage> LoadPNGFromResource(const QString &AResName);
std::unique_ptr<QPixmap> LoadBitmapFromResource(const QString &AResName);
// Writes the bitmap at the stream's position: a plain bitmap file in a remote session, else a
// PNG file. Does nothing when either is null; writes nothing when no image could be made.
void SaveBitmapToStream(const QPixmap *ABitmap, TMemoryStream *AStream);
