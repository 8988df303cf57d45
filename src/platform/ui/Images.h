#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The images every screen shares, looked up by the names the screens give them, with or without
// ".png" ("icon_star.png" and "icon_star" are the same image).
//
// Drawings (icons, placeholders, the tutorial's pictures, the application icon) are SVGs under
// resources/images, rendered at the screen's device pixel ratio. The "pat_" images are made here
// from their names: "pat_<kind>_<colour>", where the colour is "R_G_B", "R_G_B_A" with A the
// alpha in percent, or one of gray, light_gray, orange, transparent. They are small solid fills
// meant to be stretched; their natural size follows the kind: "long" 4 x 2 (thin slider tracks),
// "loading_progress" 4 x 4 (bands and thicker tracks), "bottom" 4 x 1 (a one-point line), and
// "pat_transparent" 4 x 4 (an invisible slider thumb).
//
// Main thread only. Results are cached. An unknown name gives a null pixmap and one warning.

// At the drawing's natural size in points.
QPixmap imageNamed(const QString &name);
// At the given size in points; an empty size means the natural one.
QPixmap imageNamed(const QString &name, const QSize &size);

// The application's mark at the sizes a desktop asks for, 16 to 256 pixels.
QIcon applicationIcon();
