#pragma once

#include <QFont>
#include <QString>

class QWidget;

// The progress HUD of the key window, one at a time: a spinner with a status text over a dimmed
// background that keeps every click and key from the window while it shows, or a success or an
// error flash with a text that goes by itself after a short time. Each call replaces what the
// HUD shows.
class ProgressHUD
{
public:
    static void show(const QString &status);
    static void dismiss();
    static void showSuccessWithStatus(const QString &status);
    static void showErrorWithStatus(const QString &status);

    static bool isVisible();
    static QString status();
    // The face the status text is drawn in.
    static QFont statusFont();
    // The HUD on screen, null when there is none.
    static QWidget *view();

    static constexpr int kFlashMs = 1500;
    static constexpr int kFadeMs = 150;
};
