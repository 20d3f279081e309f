/*
 * Paints the tray pictures at a given pixel size and bundles them into icons. The shapes are laid
 * out as fractions of the size, so one set of numbers serves 16 to 64 pixels. VelkTrayQIcon()
 * looks for a PNG for each size and falls back to VelkDrawTrayIcon() for just the sizes that have
 * none. An id other than sync or failed gives the idle picture.
 */
#include "tray/TrayIcons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include "platform/Paths.h"
#include "tray/TrayIds.h"

namespace {

// Draws an arc of 150 degrees counter-clockwise from startDeg and puts a triangular head, built
// with its tip at the origin, on the arc's end. Starts of 20 and 200 cover 20 to 170 and 200 to
// 350, which keeps the two arrows 30 degrees apart.
void drawArrow(QPainter& p, const QRectF& box, int startDeg, const QColor& colour, qreal width) {
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, 150);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // Arrow head at the end of the arc, pointing along it.
    const QPointF tip = arc.currentPosition();
    const qreal angle = arc.angleAtPercent(1.0);
    QPainterPath head;
    head.moveTo(0, 0);
    head.lineTo(-width * 2.0, -width * 1.6);
    head.lineTo(-width * 2.0, width * 1.6);
    head.closeSubpath();
    QTransform t;
    t.translate(tip.x(), tip.y());
    // Path angles run counter-clockwise, while rotate() turns clockwise on a surface whose y axis
    // points down, hence the minus sign.
    t.rotate(-angle);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(t.map(head));
}

}  // namespace

QImage VelkDrawTrayIcon(uint32_t iconId, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const bool syncing = iconId == IDI_TRAY_SYNC;
    const bool failed = iconId == IDI_TRAY_FAILED;
    const QColor frame = syncing ? QColor(0xE0, 0x6C, 0x00) : QColor(0x1E, 0x4F, 0x9C);
    const QColor screen = syncing ? QColor(0xFF, 0xC2, 0x4D) : failed ? QColor(0xFF, 0xB4, 0xAE) : QColor(0x8F, 0xC8, 0xFF);

    // A television: rounded body, screen, small stand.
    const QRectF body(s * 0.04, s * 0.10, s * 0.92, s * 0.70);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(body, s * 0.12, s * 0.12);
    p.drawRect(QRectF(s * 0.40, s * 0.78, s * 0.20, s * 0.10));
    p.drawRoundedRect(QRectF(s * 0.22, s * 0.86, s * 0.56, s * 0.10), s * 0.04, s * 0.04);
    // The glass is inset by a tenth of the image size on each side: at 16 pixels the body is 14.72
    // by 11.2 and the glass 11.52 by 8.
    const QRectF glass = body.adjusted(s * 0.10, s * 0.10, -s * 0.10, -s * 0.10);
    p.setBrush(screen);
    p.drawRoundedRect(glass, s * 0.05, s * 0.05);

    if (syncing) {
        // The floor of 1.2 keeps the stroke from fading in very small images. It takes effect
        // below about 13.3 pixels; at 16 pixels 0.09 already gives 1.44.
        const qreal w = qMax<qreal>(1.2, s * 0.09);
        const QRectF ring = glass.adjusted(glass.width() * 0.18, glass.height() * 0.08, -glass.width() * 0.18,
                                           -glass.height() * 0.08);
        const QColor arrow(0x7A, 0x2E, 0x00);
        drawArrow(p, ring, 20, arrow, w);
        drawArrow(p, ring, 200, arrow, w);
    } else if (failed) {
        // The mark's place holds a red dot with a white exclamation mark: shape and colour both
        // differ from the check, for eyes that do not tell red from green.
        const qreal d = glass.height() * 0.86;
        // Sized from the glass height, the smaller side, so the circle fits: at 16 pixels a height
        // of 8 gives a diameter of 6.88.
        const QRectF dot(glass.center().x() - d / 2, glass.center().y() - d / 2, d, d);
        p.setBrush(QColor(0xC6, 0x28, 0x28));
        p.drawEllipse(dot);
        const qreal w = qMax<qreal>(1.2, s * 0.08);
        p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap));
        const qreal x = dot.center().x();
        p.drawLine(QPointF(x, dot.top() + d * 0.22), QPointF(x, dot.top() + d * 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, dot.top() + d * 0.76), w * 0.65, w * 0.65);
    } else {
        // A record mark: a green dot with a white check.
        const qreal d = glass.height() * 0.86;
        const QRectF dot(glass.center().x() - d / 2, glass.center().y() - d / 2, d, d);
        p.setBrush(QColor(0x1F, 0xA8, 0x45));
        p.drawEllipse(dot);
        QPainterPath check;
        check.moveTo(dot.left() + d * 0.24, dot.top() + d * 0.52);
        check.lineTo(dot.left() + d * 0.44, dot.top() + d * 0.72);
        check.lineTo(dot.left() + d * 0.78, dot.top() + d * 0.30);
        p.setPen(QPen(Qt::white, qMax<qreal>(1.2, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    }
    // Painting ends before the image is returned, because the painter itself is destroyed only
    // after the return value has been made.
    p.end();
    return image;
}

QIcon VelkTrayQIcon(uint32_t iconId) {
    QIcon icon;
    const char* name = iconId == IDI_TRAY_SYNC     ? "velkforPC-sync"
                       : iconId == IDI_TRAY_FAILED ? "velkforPC-failed"
                                                   : "velkforPC";
    const QString dir = QString::fromStdString(VelkResourceDir()) + "/icons/";
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QString file = dir + QString("%1-%2.png").arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
        else
            icon.addPixmap(QPixmap::fromImage(VelkDrawTrayIcon(iconId, size)));
    }
    return icon;
}
