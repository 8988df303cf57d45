#pragma once

#include <QString>

// The one error alert: title "Ошибка", the text as its message and a single "OK" button that
// only dismisses it. Shown at once over the key window.
void presentErrorWithText(const QString &text);
