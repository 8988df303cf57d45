#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace test {

// Saves what a widget shows as build/screenshots/<name>.png and returns the file's path, empty
// when it could not be written. The widget must have been laid out (shown). A zoom above 1
// enlarges the pixels as they are, for looking at fine detail.
inline QString saveScreenshot(QWidget *widget, const QString &name, int zoom = 1)
{
    const QString dir = QStringLiteral(ZARNIK_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    QPixmap shot = widget->grab();
    if (zoom > 1)
        shot = shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return shot.save(path) ? path : QString();
}

} // namespace test
