/*
 * Turns an image name into a pixmap, either a solid fill described by the name itself or an SVG
 * drawing from the resources. imageNamed() strips the suffix, looks in its cache, then tries
 * fillFromName() and, when that finds no fill, renderDrawing(). Both makers work in device pixels
 * and set the ratio on the finished pixmap. applicationIcon() calls renderDrawing() directly, past
 * the cache.
 */
#include "Images.h"

#include "Theme.h"
#include "UILogging.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QtMath>

#include <optional>

namespace {

struct Fill {
    QSize size;
    QColor color;
};

std::optional<QColor> namedColor(QStringView name)
{
    if (name == u"gray")
        return QColor(51, 51, 51); // a quiet fill on the dark ground, under grey and white text alike
    if (name == u"light_gray")
        return QColor(170, 170, 170);
    if (name == u"orange")
        return Theme::accent();
    if (name == u"transparent")
        return QColor(0, 0, 0, 0);
    return std::nullopt;
}

// Decimal digits only, at most maximum.
std::optional<int> component(QStringView text, int maximum)
{
    // Three digits at most keep the value under 1000, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > maximum)
        return std::nullopt;
    return value;
}

// "R_G_B", "R_G_B_A" (A in percent) or a colour's name.
std::optional<QColor> colorFromName(QStringView text)
{
    // Names go first because "light_gray" holds the separator itself and would be split into two
    // parts.
    if (std::optional<QColor> named = namedColor(text))
        return named;
    const QList<QStringView> parts = text.split(u'_');
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    // The fourth value is the alpha in percent, opaque when the name leaves it out.
    int values[4] = {0, 0, 0, 100};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<int> value = component(parts[i], i < 3 ? 255 : 100);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    // Percent becomes 0 to 255: 50 gives 127.5, rounded to 128.
    return QColor(values[0], values[1], values[2], qRound(values[3] * 255 / 100.0));
}

std::optional<Fill> fillFromName(QStringView base)
{
    static const QStringView kPrefix = u"pat_";
    if (!base.startsWith(kPrefix))
        return std::nullopt;
    const QStringView rest = base.mid(kPrefix.size());
    static const std::pair<QStringView, QSize> kKinds[] = {
        {u"long_", QSize(4, 2)},
        {u"loading_progress_", QSize(4, 4)},
        {u"bottom_", QSize(4, 1)},
    };
    // A matching kind settles the matter: if the rest is no colour, the name is no fill. Without a
    // kind the whole rest must be the colour, as in "pat_51_51_51".
    for (const auto &[kind, size] : kKinds) {
        if (rest.startsWith(kind)) {
            if (const std::optional<QColor> color = colorFromName(rest.mid(kind.size())))
                return Fill{size, *color};
            return std::nullopt;
        }
    }
    if (const std::optional<QColor> color = colorFromName(rest))
        return Fill{QSize(4, 4), *color};
    return std::nullopt;
}

QString baseName(const QString &name)
{
    return name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name;
}

// The device pixels of a size in points, never less than one.
QSize deviceSize(const QSizeF &size, qreal ratio)
{
    // Parts of a pixel round up, so 15 points at ratio 1.5 (22.5) take 23 pixels. The 0.01 keeps a
    // product that floating point left a hair above a whole number from gaining a pixel.
    return QSize(qMax(1, qCeil(size.width() * ratio - 0.01)), qMax(1, qCeil(size.height() * ratio - 0.01)));
}

QPixmap makeFill(const Fill &fill, const QSize &size, qreal ratio)
{
    QImage image(deviceSize(size.isEmpty() ? fill.size : size, ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill.color);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap renderDrawing(const QString &base, const QSize &size, qreal ratio)
{
    const QString path = QStringLiteral(":/zarnik/images/") + base + QStringLiteral(".svg");
    // A slash would reach into another folder, so the name must be that of a file directly in this
    // one.
    if (base.isEmpty() || base.contains(u'/') || !QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSizeF logical = size.isEmpty() ? QSizeF(renderer.defaultSize()) : QSizeF(size);
    QImage image(deviceSize(logical, ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The image still has ratio 1 here, so its size in pixels is the whole target. A size of
        // other proportions than the drawing's stretches it.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

qreal screenRatio()
{
    // The highest ratio of the screens, so the images are sharp on every one of them.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

QPixmap imageNamed(const QString &name)
{
    return imageNamed(name, QSize());
}

QPixmap imageNamed(const QString &name, const QSize &size)
{
    // Both last as long as the program, and entries are not removed.
    static QHash<QString, QPixmap> cache;
    static QSet<QString> unknown;

    const QString base = baseName(name);
    // Failures are kept by name without size or ratio, so one miss answers for later requests at
    // other sizes and the warning is not repeated.
    if (unknown.contains(base))
        return {};
    const qreal ratio = screenRatio();
    // The ratio is part of the key, so a change of screens renders afresh. The natural size is the
    // default QSize, which reads as "icon_star@-1x-1@2" at ratio 2.
    const QString key = QStringLiteral("%1@%2x%3@%4").arg(base).arg(size.width()).arg(size.height()).arg(ratio);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;

    QPixmap pixmap;
    if (const std::optional<Fill> fill = fillFromName(base))
        pixmap = makeFill(*fill, size, ratio);
    else
        pixmap = renderDrawing(base, size, ratio);
    if (pixmap.isNull()) {
        unknown.insert(base);
        qCWarning(lcUI) << "no image named" << name;
        return {};
    }
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Exact pixels: the desktop picks an entry by its pixel size.
        QPixmap pixmap = renderDrawing(QStringLiteral("zarnik"), QSize(side, side), 1.0);
        icon.addPixmap(pixmap);
    }
    return icon;
}
