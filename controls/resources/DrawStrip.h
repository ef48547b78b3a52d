#pragma once

// What the programs that draw the PNG pictures among the resources share: each picture is drawn on
// a grid of 16 units, pictures of one file stand side by side in the order of their indexes, and
// the files are written into the folder given as the first argument (else the current one).

#include <functional>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace drawstrip {

using Picture = std::function<void(QPainter &)>;

struct StripFile {
    const char *Name;
    std::vector<Picture> Pictures;
    int Size; // pixels of each square picture
};

// A pen with round ends and joins, as every picture uses.
inline QPen Pen(const QColor &AColor, double AWidth)
{
    QPen pen(AColor, AWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

inline QImage Strip(const std::vector<Picture> &APictures, int ASize)
{
    QImage strip(int(APictures.size()) * ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < APictures.size(); ++i) {
        painter.save();
        painter.translate(double(i) * ASize, 0);
        painter.scale(ASize / 16.0, ASize / 16.0);
        painter.setClipRect(QRectF(0, 0, 16, 16));
        APictures[i](painter);
        painter.restore();
    }
    painter.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

// The whole program: draws and saves every file; 1 when one cannot be written.
inline int Run(int argc, char *argv[], const std::vector<StripFile> &AFiles)
{
    QGuiApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QTextStream err(stderr);
    for (const StripFile &file : AFiles) {
        const QString path = folder.filePath(QString::fromLatin1(file.Name));
        if (!Strip(file.Pictures, file.Size).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace drawstrip
