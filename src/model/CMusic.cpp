/*
 * Splits durations into minutes and seconds, turns an mID into a file name and path, and decides
 * whether two records are one track.
 */
#include "CMusic.h"

#include "DocumentsDirectory.h"

#include <cmath>

qint32 CMusic::minutesFromSeconds(qint32 seconds)
{
    // Floors instead of truncating, so -1 s gives minute -1 and secondsFromSeconds then yields 59:
    // the rest stays within 0 to 59.
    return qint32(std::floor(seconds / 60.0));
}

qint32 CMusic::secondsFromSeconds(qint32 seconds)
{
    // In 64 bits: 60 * minutes overflows 32 bits near the bottom of the range.
    return qint32(qint64(seconds) - 60 * qint64(minutesFromSeconds(seconds)));
}

QString CMusic::durationStringFromSeconds(qint32 seconds)
{
    const qint32 rest = secondsFromSeconds(seconds);
    // The rest is never negative and never above 59, so a single zero is enough padding: 65 gives
    // "1:05".
    const QString restText = rest >= 10 ? QString::number(rest) : u'0' + QString::number(rest);
    return QString::number(minutesFromSeconds(seconds)) + u':' + restText;
}

QString CMusic::fileNameForMID(const QString &mID)
{
    QString name = mID;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
                          || u == u'_';
        if (!safe)
            c = u'_';
    }
    return name + QStringLiteral(".mp3");
}

QString CMusic::filePath() const
{
    return documentsDirectory() + u'/' + fileName();
}

bool isSameMusic(const CMusic &a, const CMusic &b)
{
    return !a.mID().isEmpty() && a.mID() == b.mID();
}

bool isSameMusic(const CMusicPtr &a, const CMusicPtr &b)
{
    return a && b && isSameMusic(*a, *b);
}
