#pragma once

// Our image list in place of the component suite's: images of one fixed size, added one at a
// time or as a strip that is cut into images of the list's width, drawn enabled or disabled.
// Controls that show its images listen for its changes and its end.

#include <functional>
#include <map>

#include <QList>
#include <QPixmap>

class QPainter;

namespace plat {

class ImageList {
public:
    ImageList(int AWidth = 16, int AHeight = 16);
    // A copy has the images, not the listeners.
    ImageList(const ImageList &AOther);
    ImageList &operator=(const ImageList &AOther);
    ~ImageList();

    // A listener hears of every change of the images (AGone false) and of the list's end (AGone
    // true), after which it must not use the list.
    using Listener = std::function<void(bool AGone)>;
    int AddListener(Listener AListener);
    void RemoveListener(int AId);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }
    bool IsValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }

    // Changing the size clears the list, as the images no longer fit.
    void SetSize(int AWidth, int AHeight);

    // Adds a strip: one image per full width of the list, left to right. A strip taller than the
    // list is cut at the list's height; a strip narrower than one image adds nothing. Returns the
    // index of the first image added, or -1.
    int Add(const QPixmap &AStrip);
    void Clear();

    // An empty pixmap for an index out of range.
    QPixmap Image(int AIndex) const;
    // Draws nothing for an index out of range; a disabled image is drawn greyed.
    void Draw(QPainter &APainter, int AX, int AY, int AIndex, bool AEnabled = true) const;

private:
    void Changed();

    int FWidth;
    int FHeight;
    QList<QPixmap> FImages;
    std::map<int, Listener> FListeners;
    int FNextListener = 1;
};

} // namespace plat
