#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace test {

// Writes what a widget shows, at the screen's pixel ratio, to build/screenshots/<name>.png, where
// the screenshots of every screen are looked at. The widget must have been laid out (shown). A
// zoom above 1 enlarges the pixels as they are, for looking at fine detail.
inline bool saveScreenshot(QWidget *widget, const QString &name, int zoom = 1)
{
    const QString folder = QStringLiteral(ZARNIK_SCREENSHOT_DIR);
    if (!QDir().mkpath(folder))
        return false;
    QPixmap shot = widget->grab();
    if (zoom > 1)
        shot = shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return shot.save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace test
