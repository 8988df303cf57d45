#include "Fonts.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutions()
{
    // Noto Sans only if Inter is missing: it has Cyrillic too, though only regular and bold.
    const QStringList substitutes{QStringLiteral("Inter"), QStringLiteral("Noto Sans")};
    for (const char *face : {"AvenirNext-Medium", "AvenirNext-DemiBold"})
        QFont::insertSubstitutions(QString::fromLatin1(face), substitutes);
}
