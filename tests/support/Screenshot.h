#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace test {

// Writes what a widget shows, at the screen's pixel ratio, to build/screenshots/<name>.png, where
// the screenshots of every screen are looked at.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(ZARNIK_SCREENSHOT_DIR);
    return QDir().mkpath(folder) && widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace test
