/*
 * Creates a one-button error alert on the heap and presents it.
 */
#include "UIAlertViewExtensions.h"

#include "AlertView.h"

void presentErrorWithText(const QString &text)
{
    // Deletes itself once dismissed.
    auto *alert = new AlertView(QStringLiteral("Ошибка"), text, QStringLiteral("OK"), {});
    alert->present();
}
