// Draws the two message-kind strips: MESSAGETYPE.png (16 pictures of 16 x 16) and
// MESSAGETYPELARGE.png (16 of 32 x 32), side by side in the order of their image indexes.
//
// Run once by hand when the pictures change (target draw_message_images, not built by default):
//   QT_QPA_PLATFORM=offscreen build/controls/draw_message_images controls/resources
// The build uses the committed files and never this program. Every picture is drawn on a grid of
// 16 units, so both strips come from the same drawing.

#include <cmath>

#include <QPainterPath>

#include "controls/resources/DrawStrip.h"

namespace {

const QColor kOutline(40, 40, 40);
const QColor kGreen(46, 160, 67);
const QColor kDarkGreen(24, 110, 40);
const QColor kBlue(30, 100, 200);
const QColor kRed(210, 40, 40);
const QColor kDarkRed(150, 20, 20);
const QColor kYellow(250, 200, 30);
const QColor kGold(220, 170, 40);
const QColor kGrey(120, 120, 120);
const QColor kSteel(150, 160, 170);

using drawstrip::Pen;

void Tick(QPainter &p, const QColor &AColor, double AWidth, QPointF a, QPointF b, QPointF c)
{
    p.setPen(Pen(AColor, AWidth));
    p.setBrush(Qt::NoBrush);
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    p.drawPath(path);
}

void Disc(QPainter &p, const QColor &AFill, const QColor &AEdge, QPointF ACentre = {8, 8}, double ARadius = 7)
{
    p.setPen(Pen(AEdge, 0.8));
    p.setBrush(AFill);
    p.drawEllipse(ACentre, ARadius, ARadius);
}

void Cross(QPainter &p, QPointF ACentre, double AHalf, const QColor &AColor, double AWidth)
{
    p.setPen(Pen(AColor, AWidth));
    p.drawLine(ACentre + QPointF(-AHalf, -AHalf), ACentre + QPointF(AHalf, AHalf));
    p.drawLine(ACentre + QPointF(-AHalf, AHalf), ACentre + QPointF(AHalf, -AHalf));
}

// 0: green tick
void DrawComplete(QPainter &p) { Tick(p, kGreen, 3.0, {2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}); }

// 1: beetle with a green plus
void DrawDiagnostic(QPainter &p)
{
    p.setPen(Pen(kOutline, 0.8));
    for (double y : {6.5, 9.0, 11.5}) {
        p.drawLine(QPointF(3.0, y), QPointF(1.0, y - 1.0));
        p.drawLine(QPointF(10.0, y), QPointF(12.0, y - 1.0));
    }
    p.drawLine(QPointF(5.5, 3.5), QPointF(4.5, 1.5));
    p.drawLine(QPointF(7.5, 3.5), QPointF(8.5, 1.5));
    p.setBrush(QColor(90, 60, 40));
    p.drawEllipse(QPointF(6.5, 4.5), 2.0, 1.6);
    p.setBrush(QColor(150, 90, 50));
    p.drawEllipse(QRectF(3.0, 5.0, 7.0, 9.0));
    p.drawLine(QPointF(6.5, 5.5), QPointF(6.5, 13.5));
    // The plus, on a white ground so it stands out from the body.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12.0, 12.0), 4.0, 4.0);
    p.setPen(Pen(kGreen, 2.0));
    p.drawLine(QPointF(12.0, 9.5), QPointF(12.0, 14.5));
    p.drawLine(QPointF(9.5, 12.0), QPointF(14.5, 12.0));
}

// 2: blue "i"
void DrawInformation(QPainter &p)
{
    Disc(p, kBlue, kBlue.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 4.6), 1.2, 1.2);
    p.drawRoundedRect(QRectF(6.9, 6.6, 2.2, 6.2), 0.5, 0.5);
}

// The two halves of a connector: a plug with two pins at the left, its cable leaving to the
// left, and a socket with its cable leaving to the right; AGap pulls them apart.
void Connector(QPainter &p, double AGap)
{
    const double plugRight = 7.0 - AGap / 2;
    const double socketLeft = 9.0 + AGap / 2;
    p.setPen(Pen(kOutline, 1.4));
    p.drawLine(QPointF(1.2, 8.0), QPointF(plugRight - 3.5, 8.0));
    p.drawLine(QPointF(socketLeft + 3.5, 8.0), QPointF(14.8, 8.0));
    p.setPen(Pen(kOutline, 0.8));
    p.setBrush(kSteel);
    p.drawRect(QRectF(plugRight, 5.6, 2.0, 1.0));
    p.drawRect(QRectF(plugRight, 9.4, 2.0, 1.0));
    p.setBrush(QColor(70, 70, 80));
    p.drawRoundedRect(QRectF(plugRight - 4.0, 4.0, 4.0, 8.0), 1.0, 1.0);
    p.setBrush(QColor(110, 110, 120));
    p.drawRoundedRect(QRectF(socketLeft, 3.5, 4.0, 9.0), 1.0, 1.0);
}

// 3: plugged connector
void DrawConnected(QPainter &p)
{
    Connector(p, 0.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(8.0, 14.2), 1.5, 1.5);
}

// 4: connector with a red cross
void DrawDisconnected(QPainter &p)
{
    Connector(p, 4.0);
    Cross(p, {8.0, 13.0}, 2.2, kRed, 1.8);
}

// 5: heart with a pulse line
void DrawHeartbeat(QPainter &p)
{
    QPainterPath heart(QPointF(8, 14.5));
    heart.cubicTo(QPointF(2, 10), QPointF(0.5, 7), QPointF(1.5, 4.5));
    heart.cubicTo(QPointF(2.5, 1.5), QPointF(6.5, 1.0), QPointF(8, 4.0));
    heart.cubicTo(QPointF(9.5, 1.0), QPointF(13.5, 1.5), QPointF(14.5, 4.5));
    heart.cubicTo(QPointF(15.5, 7), QPointF(14, 10), QPointF(8, 14.5));
    p.setPen(Pen(kDarkRed, 0.8));
    p.setBrush(kRed);
    p.drawPath(heart);
    p.setPen(Pen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath pulse(QPointF(1.5, 8.0));
    pulse.lineTo(5.0, 8.0);
    pulse.lineTo(6.5, 5.0);
    pulse.lineTo(8.5, 11.0);
    pulse.lineTo(10.0, 7.5);
    pulse.lineTo(14.5, 7.5);
    p.drawPath(pulse);
}

void Globe(QPainter &p)
{
    const QPointF centre(7.0, 8.0);
    Disc(p, QColor(70, 140, 220), kBlue.darker(150), centre, 6.0);
    p.setPen(Pen(QColor(200, 230, 255), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 2.6, 6.0);
    p.drawLine(centre + QPointF(-6, 0), centre + QPointF(6, 0));
    p.drawLine(centre + QPointF(-5, -3), centre + QPointF(5, -3));
    p.drawLine(centre + QPointF(-5, 3), centre + QPointF(5, 3));
}

void Arrow(QPainter &p, bool AUp)
{
    QPolygonF arrow;
    if (AUp)
        arrow << QPointF(12.5, 6.0) << QPointF(16.0, 10.0) << QPointF(14.0, 10.0) << QPointF(14.0, 15.5) << QPointF(11.0, 15.5)
              << QPointF(11.0, 10.0) << QPointF(9.0, 10.0);
    else
        arrow << QPointF(12.5, 15.5) << QPointF(16.0, 11.5) << QPointF(14.0, 11.5) << QPointF(14.0, 6.0) << QPointF(11.0, 6.0)
              << QPointF(11.0, 11.5) << QPointF(9.0, 11.5);
    p.setPen(Pen(kDarkGreen, 0.8));
    p.setBrush(kGreen);
    p.drawPolygon(arrow);
}

// 6: globe with an upward arrow
void DrawSend(QPainter &p)
{
    Globe(p);
    Arrow(p, true);
}

// 7: globe with a downward arrow
void DrawReceive(QPainter &p)
{
    Globe(p);
    Arrow(p, false);
}

// 8: clipboard with a tick
void DrawCheck(QPainter &p)
{
    p.setPen(Pen(QColor(110, 70, 30), 0.8));
    p.setBrush(QColor(190, 130, 70));
    p.drawRoundedRect(QRectF(2.0, 2.0, 12.0, 13.5), 1.2, 1.2);
    p.setPen(Pen(kGrey, 0.6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 3.5, 9.0, 10.5));
    p.setPen(Pen(kOutline, 0.6));
    p.setBrush(kSteel);
    p.drawRoundedRect(QRectF(5.0, 1.0, 6.0, 2.8), 0.8, 0.8);
    Tick(p, kGreen, 1.8, {5.0, 8.8}, {7.3, 11.2}, {11.3, 6.0});
}

// 9: yellow warning triangle
void DrawWarning(QPainter &p)
{
    QPolygonF triangle;
    triangle << QPointF(8, 1.2) << QPointF(15.2, 14.5) << QPointF(0.8, 14.5);
    p.setPen(Pen(QColor(150, 100, 0), 1.0));
    p.setBrush(kYellow);
    p.drawPolygon(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawRoundedRect(QRectF(7.0, 5.0, 2.0, 5.5), 0.6, 0.6);
    p.drawEllipse(QPointF(8, 12.4), 1.1, 1.1);
}

// 10: key
void DrawSecure(QPainter &p)
{
    p.setPen(Pen(QColor(130, 95, 10), 0.9));
    p.setBrush(kGold);
    QPainterPath key;
    key.addEllipse(QPointF(4.5, 11.5), 3.5, 3.5);
    QPolygonF shaft;
    shaft << QPointF(6.0, 8.8) << QPointF(13.0, 1.8) << QPointF(14.6, 3.4) << QPointF(13.2, 4.8) << QPointF(14.4, 6.0)
          << QPointF(12.8, 7.6) << QPointF(11.6, 6.4) << QPointF(10.6, 7.4) << QPointF(11.6, 8.4) << QPointF(10.0, 10.0)
          << QPointF(7.6, 10.4);
    key.addPolygon(shaft);
    key.closeSubpath();
    p.drawPath(key.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(3.8, 12.2), 1.1, 1.1);
}

// 11: closed padlock
void DrawLocked(QPainter &p)
{
    p.setPen(Pen(QColor(90, 90, 100), 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle(QPointF(4.8, 8.0));
    shackle.lineTo(4.8, 5.5);
    shackle.arcTo(QRectF(4.8, 2.0, 6.4, 6.4), 180, -180);
    shackle.lineTo(11.2, 8.0);
    p.drawPath(shackle);
    p.setPen(Pen(QColor(130, 95, 10), 0.8));
    p.setBrush(kGold);
    p.drawRoundedRect(QRectF(2.5, 7.5, 11.0, 7.5), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(8, 10.4), 1.2, 1.2);
    p.drawRect(QRectF(7.4, 10.6, 1.2, 2.6));
}

// 12: red circle with a white cross
void DrawError(QPainter &p)
{
    Disc(p, kRed, kDarkRed);
    Cross(p, {8, 8}, 3.0, Qt::white, 2.0);
}

// 13: red no-entry sign
void DrawProhibited(QPainter &p)
{
    Disc(p, kRed, kDarkRed);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.2, 6.6, 9.6, 2.8));
}

// 14: red stop sign
void DrawCritical(QPainter &p)
{
    auto octagon = [](double ARadius) {
        QPolygonF shape;
        for (int i = 0; i < 8; ++i) {
            const double angle = (22.5 + 45.0 * i) * M_PI / 180.0;
            shape << QPointF(8 + ARadius * std::cos(angle), 8 + ARadius * std::sin(angle));
        }
        return shape;
    };
    p.setPen(Pen(kDarkRed, 0.8));
    p.setBrush(kRed);
    p.drawPolygon(octagon(7.6));
    p.setPen(Pen(Qt::white, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(octagon(6.2));
    // A raised hand's palm, kept to a bar and four fingers so it reads at 16 pixels.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.0, 7.5, 6.0, 4.5), 1.2, 1.2);
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(5.0 + i * 1.55, 4.0, 1.2, 4.5), 0.6, 0.6);
}

// 15: sheet of paper
void DrawLog(QPainter &p)
{
    QPolygonF sheet;
    sheet << QPointF(3, 1) << QPointF(10, 1) << QPointF(13.5, 4.5) << QPointF(13.5, 15) << QPointF(3, 15);
    p.setPen(Pen(kGrey, 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    QPolygonF corner;
    corner << QPointF(10, 1) << QPointF(10, 4.5) << QPointF(13.5, 4.5);
    p.setBrush(QColor(220, 220, 220));
    p.drawPolygon(corner);
    p.setPen(Pen(QColor(140, 160, 190), 0.8));
    for (double y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(5.0, y), QPointF(11.5, y));
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<drawstrip::Picture> pictures = {
        DrawComplete, DrawDiagnostic, DrawInformation, DrawConnected, DrawDisconnected, DrawHeartbeat, DrawSend,    DrawReceive,
        DrawCheck,    DrawWarning,    DrawSecure,      DrawLocked,    DrawError,        DrawProhibited, DrawCritical, DrawLog,
    };
    return drawstrip::Run(argc, argv, {{"MESSAGETYPE.png", pictures, 16}, {"MESSAGETYPELARGE.png", pictures, 32}});
}
