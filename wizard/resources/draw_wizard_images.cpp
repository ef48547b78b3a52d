// Draws the wizard's own pictures: WIZARDIMAGES.png (the form's twelve pictures of 16 x 16, side
// by side in the order of their image indexes), ARROWRIGHT.png (the Next button's glyph, 16 x 16)
// and NETWORKDRIVE.png (the secure connection's picture, 32 x 32).
//
// Run once by hand when the pictures change (target draw_wizard_images, not built by default):
//   QT_QPA_PLATFORM=offscreen build/wizard/draw_wizard_images wizard/resources
// The build uses the committed files and never this program. Every picture is drawn on a grid of
// 16 units.

#include <QPainterPath>

#include "controls/resources/DrawStrip.h"

namespace {

const QColor kOutline(60, 60, 60);
const QColor kFolder(240, 200, 90);
const QColor kFolderBack(215, 170, 60);
const QColor kPaper(252, 252, 252);
const QColor kGreen(46, 160, 67);
const QColor kBlue(30, 100, 200);
const QColor kLightBlue(150, 190, 235);
const QColor kGold(240, 190, 30);
const QColor kSteel(175, 185, 195);
const QColor kDarkSteel(120, 130, 140);
const QColor kLine(140, 160, 190);

using drawstrip::Pen;

void Tick(QPainter &p, QPointF a, QPointF b, QPointF c, double AWidth = 2.2)
{
    p.setPen(Pen(kGreen, AWidth));
    p.setBrush(Qt::NoBrush);
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    p.drawPath(path);
}

// A folder whose body fills ARect, its tab above the left part.
void Folder(QPainter &p, const QRectF &ARect)
{
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(kFolderBack);
    p.drawRect(QRectF(ARect.left(), ARect.top() - 1.5, ARect.width() * 0.45, 2.0));
    p.setBrush(kFolder);
    p.drawRect(ARect);
}

void Page(QPainter &p)
{
    QPolygonF sheet;
    sheet << QPointF(3.5, 1.5) << QPointF(10.0, 1.5) << QPointF(12.5, 4.0) << QPointF(12.5, 14.5) << QPointF(3.5, 14.5);
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(kPaper);
    p.drawPolygon(sheet);
    p.drawPolyline(QPolygonF{QPointF(10.0, 1.5), QPointF(10.0, 4.0), QPointF(12.5, 4.0)});
}

// A tower case filling ARect with drive slots and a light.
void Server(QPainter &p, const QRectF &ARect, const QColor &ABody)
{
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(ABody);
    p.drawRect(ARect);
    p.setPen(Pen(kDarkSteel, 0.8));
    for (int i = 1; i <= 3; ++i) {
        const double y = ARect.top() + i * ARect.height() / 5.0;
        p.drawLine(QPointF(ARect.left() + 1.5, y), QPointF(ARect.right() - 1.5, y));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(ARect.right() - 2.0, ARect.bottom() - 1.5), 0.8, 0.8);
}

// 0: a stack of folders
void DrawFolders(QPainter &p)
{
    Folder(p, QRectF(4.5, 3.5, 10.0, 7.0));
    Folder(p, QRectF(1.5, 7.5, 10.0, 7.0));
}

// 1: a folder with a check mark
void DrawFolderChecked(QPainter &p)
{
    Folder(p, QRectF(1.5, 4.5, 12.0, 9.0));
    Tick(p, {6.0, 9.5}, {9.0, 12.5}, {14.5, 5.5});
}

// 2: a question mark on a blue disc
void DrawQuestion(QPainter &p)
{
    p.setPen(Pen(QColor(20, 70, 150), 0.8));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(Pen(Qt::white, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook(QPointF(5.5, 6.0));
    hook.cubicTo(QPointF(5.5, 2.5), QPointF(10.5, 2.5), QPointF(10.5, 5.5));
    hook.cubicTo(QPointF(10.5, 7.5), QPointF(8.0, 7.5), QPointF(8.0, 9.5));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.0, 12.2), 1.1, 1.1);
}

// 3: a monitor
void DrawMonitor(QPainter &p)
{
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(kSteel);
    p.drawRect(QRectF(1.5, 2.5, 13.0, 9.0));
    p.setBrush(kLightBlue);
    p.drawRect(QRectF(3.0, 4.0, 10.0, 6.0));
    p.setBrush(kDarkSteel);
    p.drawRect(QRectF(6.5, 11.5, 3.0, 1.5));
    p.drawRect(QRectF(4.0, 13.0, 8.0, 1.5));
}

// 4: a blank page
void DrawPage(QPainter &p) { Page(p); }

// 5: a page with a check mark
void DrawPageChecked(QPainter &p)
{
    Page(p);
    Tick(p, {5.0, 9.0}, {7.5, 11.5}, {11.5, 6.0});
}

// 6: a folder
void DrawFolder(QPainter &p) { Folder(p, QRectF(1.5, 4.5, 13.0, 9.5)); }

// 7: a check list
void DrawCheckList(QPainter &p)
{
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 1.5, 13.0, 13.0));
    for (double y : {4.5, 8.0, 11.5}) {
        Tick(p, {3.0, y}, {4.2, y + 1.2}, {6.0, y - 1.2}, 1.3);
        p.setPen(Pen(kLine, 1.0));
        p.drawLine(QPointF(7.5, y), QPointF(12.5, y));
    }
}

// 8: a star
void DrawStar(QPainter &p)
{
    QPolygonF star;
    const QPointF points[] = {{8.0, 1.0},  {9.9, 5.6},  {14.7, 5.8}, {10.9, 8.9}, {12.2, 13.6},
                              {8.0, 10.9}, {3.8, 13.6}, {5.1, 8.9},  {1.3, 5.8},  {6.1, 5.6}};
    for (const QPointF &point : points)
        star << point;
    p.setPen(Pen(QColor(170, 120, 10), 0.8));
    p.setBrush(kGold);
    p.drawPolygon(star);
}

// 9: a server
void DrawServer(QPainter &p) { Server(p, QRectF(4.0, 1.5, 8.0, 13.0), kSteel); }

// 10: a person
void DrawPerson(QPainter &p)
{
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(QPointF(8.0, 4.5), 3.0, 3.0);
    p.setBrush(kBlue);
    QPainterPath body(QPointF(2.5, 14.5));
    body.cubicTo(QPointF(2.5, 8.5), QPointF(13.5, 8.5), QPointF(13.5, 14.5));
    body.closeSubpath();
    p.drawPath(body);
}

// 11: an older server: a lower, wider case in beige
void DrawOldServer(QPainter &p) { Server(p, QRectF(2.0, 4.5, 12.0, 9.0), QColor(215, 205, 175)); }

// The Next button's glyph: a green arrow pointing right
void DrawArrowRight(QPainter &p)
{
    QPolygonF arrow;
    arrow << QPointF(2.0, 6.0) << QPointF(8.0, 6.0) << QPointF(8.0, 2.5) << QPointF(14.0, 8.0) << QPointF(8.0, 13.5)
          << QPointF(8.0, 10.0) << QPointF(2.0, 10.0);
    p.setPen(Pen(QColor(24, 110, 40), 0.8));
    p.setBrush(kGreen);
    p.drawPolygon(arrow);
}

// A server on a network cable
void DrawNetworkDrive(QPainter &p)
{
    Server(p, QRectF(4.5, 1.0, 7.0, 10.0), kSteel);
    p.setPen(Pen(kOutline, 1.0));
    p.drawLine(QPointF(8.0, 11.0), QPointF(8.0, 14.0));
    p.drawLine(QPointF(1.5, 14.0), QPointF(14.5, 14.0));
    p.setBrush(kBlue);
    p.drawRect(QRectF(6.5, 13.0, 3.0, 2.0));
}

} // namespace

int main(int argc, char *argv[])
{
    return drawstrip::Run(argc, argv,
                          {{"WIZARDIMAGES.png",
                            {DrawFolders, DrawFolderChecked, DrawQuestion, DrawMonitor, DrawPage, DrawPageChecked,
                             DrawFolder, DrawCheckList, DrawStar, DrawServer, DrawPerson, DrawOldServer},
                            16},
                           {"ARROWRIGHT.png", {DrawArrowRight}, 16},
                           {"NETWORKDRIVE.png", {DrawNetworkDrive}, 32}});
}
