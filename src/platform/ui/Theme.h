#pragma once

#include "StyledText.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

// The one visual language of every screen: a near-black ground, white text and line icons, the
// orange accent for active states, quiet greys for what is secondary. The named colours are the
// ones the screens are specified with; the faces are asked for by their names (fontWithName) and
// drawn in Inter once installFontSubstitutions has run.
namespace Theme {

inline QColor accent() { return QColor(245, 160, 47); }       // selected, highlighted, played
inline QColor white() { return QColor(255, 255, 255); }       // text at rest
inline QColor secondary() { return QColor(102, 102, 102); }   // 0.4 grey: secondary text
inline QColor remove() { return QColor(196, 30, 35); }        // taking something away
inline QColor destructive() { return QColor(235, 64, 52); }   // a destructive choice, legible on raised panels
inline QColor idle() { return QColor(31, 31, 31); }           // behind a row while swiped
inline QColor ground() { return QColor(0, 0, 0); }            // the window
inline QColor surface() { return QColor(18, 18, 18); }        // bars and panels on the ground
inline QColor raised() { return QColor(44, 44, 46); }         // sheets and HUDs over a screen
inline QColor separator() { return QColor(255, 255, 255, 26); }

inline QFont medium(qreal size) { return fontWithName(QStringLiteral("AvenirNext-Medium"), size); }
inline QFont demiBold(qreal size) { return fontWithName(QStringLiteral("AvenirNext-DemiBold"), size); }

// The window's palette: what a widget without colours of its own draws with.
inline QPalette palette()
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, ground());
        palette.setColor(group, QPalette::Base, surface());
        palette.setColor(group, QPalette::AlternateBase, surface());
        palette.setColor(group, QPalette::Button, surface());
        palette.setColor(group, QPalette::WindowText, white());
        palette.setColor(group, QPalette::Text, white());
        palette.setColor(group, QPalette::ButtonText, white());
        palette.setColor(group, QPalette::BrightText, white());
        palette.setColor(group, QPalette::PlaceholderText, secondary());
        palette.setColor(group, QPalette::Highlight, accent());
        palette.setColor(group, QPalette::HighlightedText, ground());
        palette.setColor(group, QPalette::Link, accent());
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, ground());
    palette.setColor(QPalette::Disabled, QPalette::Base, surface());
    palette.setColor(QPalette::Disabled, QPalette::Button, surface());
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary());
    return palette;
}

// The colour a label or any widget that draws with its palette shows its text in; the same colour
// again changes nothing (and repaints nothing).
inline void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Touch targets are at least this tall.
inline constexpr int kRowHeight = 44;

} // namespace Theme
