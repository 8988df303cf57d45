// The facade's Last.fm half: the three lookups for a track, announced as notifications, and the
// browse page's tab counter titles.
#include "ZRService.h"

#include "NotificationCenter.h"
#include "Notifications.h"
#include "ZRLastFM.h"

#include <QVariant>

namespace {

const QString kMusic = QStringLiteral("music");

// Every notification of the three lookups carries its track under this one key, so an observer can
// tell which track an answer belongs to.
QVariantMap payload(const CMusicPtr &music)
{
    return {{kMusic, QVariant::fromValue(music)}};
}

const QColor kWhite(255, 255, 255, 255);
const QColor kOrange(245, 160, 47, 255);

// Number over word: the number text in 15 points, the rest in 12, all in one colour, centred.
StyledText counterTitle(const QString &numberText, const QString &title, quint32 state)
{
    StyledText text(title);
    text.setAlignment(Qt::AlignHCenter);
    const QString face = QStringLiteral("AvenirNext-Medium");
    text.setFont(fontWithName(face, 15), 0, numberText.size());
    // numberText must be the beginning of title, since both ranges are cut by its length. For 21
    // and "Друг" the title "21\n Друг" has 8 characters: 2 in the large font, then 6 in the small
    // one. Two empty strings give two empty ranges.
    text.setFont(fontWithName(face, 12), numberText.size(), title.size() - numberText.size());
    text.setColor(state == 0 ? kWhite : kOrange, 0, title.size());
    return text;
}

StyledText counterTitle(int count, const QString &word, quint32 state)
{
    const QString number = QString::number(count);
    return counterTitle(number, number + QStringLiteral("\n ") + word, state);
}

} // namespace

// A null track returns before the start notification, so observers see nothing at all for it.
void ZRService::lastFMSearchCoverForMusic(const CMusicPtr &music)
{
    if (!music)
        return;
    // The callback captures this reference and the track instead of the facade, so an answer does
    // not depend on the facade still being there.
    NotificationCenter &center = m_notifications;
    center.post(NTF_MUSIC_COVER_DID_START_FINDING, payload(music));
    m_lastFM.searchCoverForMusicWithTitle(
        music->title(), music->artist(), [&center, music](const std::optional<QString> &coverURLString) {
            if (!coverURLString) {
                center.post(NTF_MUSIC_COVER_DID_NOT_FIND, payload(music));
                return;
            }
            QVariantMap userInfo = payload(music);
            userInfo.insert(QStringLiteral("coverImageURLString"), *coverURLString);
            // While observers handle this notification the track still has its former cover
            // address; the new one has to be taken from the payload.
            center.post(NTF_MUSIC_COVER_DID_FIND, userInfo);
            music->setCoverURLString(*coverURLString);
        });
}

void ZRService::lastFMGetInfoOfMusic(const CMusicPtr &music)
{
    if (!music)
        return;
    NotificationCenter &center = m_notifications;
    center.post(NTF_MUSIC_INFO_DID_START_FINDING, payload(music));
    // Only the artist is looked up here, so two tracks of one artist ask the same question; the
    // track travels along just to label the answer.
    m_lastFM.getInfoOfArtist(music->artist(), [&center, music](const std::optional<QVariantMap> &infoDict) {
        if (!infoDict) {
            center.post(NTF_MUSIC_INFO_DID_NOT_FIND, payload(music));
            return;
        }
        QVariantMap userInfo = payload(music);
        userInfo.insert(QStringLiteral("infoDict"), *infoDict);
        center.post(NTF_MUSIC_INFO_DID_FIND, userInfo);
    });
}

void ZRService::lastFMGetSimilarMusicForMusic(const CMusicPtr &music)
{
    if (!music)
        return;
    NotificationCenter &center = m_notifications;
    center.post(NTF_MUSIC_SIMILAR_DID_START_FINDING, payload(music));
    m_lastFM.getSimilarForTrack(
        music->title(), music->artist(), [&center, music](const std::optional<QVariantList> &similarMusics) {
            // nullopt alone means not found. A list that is present but empty is still announced
            // as found.
            if (!similarMusics) {
                center.post(NTF_MUSIC_SIMILAR_DID_NOT_FIND, payload(music));
                return;
            }
            QVariantMap userInfo = payload(music);
            userInfo.insert(QStringLiteral("similarMusics"), *similarMusics);
            center.post(NTF_MUSIC_SIMILAR_DID_FIND, userInfo);
        });
}

StyledText ZRService::getStringForSearchResults(int count, quint32 state) const
{
    if (count < 0) // a search is running
        return counterTitle(QString(), QString(), state);
    return counterTitle(count, QStringLiteral("Найдено"), state);
}

StyledText ZRService::getStringForFriends(int count, quint32 state) const
{
    QString word;
    // The numbers 11 to 14 must be caught before the last digit is looked at: 111 ends in 1 but
    // takes "Друзей", while 21 takes "Друг", 22 "Друга" and 25 "Друзей".
    if (count == 0 || (count % 100 >= 11 && count % 100 <= 14))
        word = QStringLiteral("Друзей");
    else if (count % 10 == 1)
        word = QStringLiteral("Друг");
    else if (count % 10 >= 2 && count % 10 <= 4)
        word = QStringLiteral("Друга");
    else
        word = QStringLiteral("Друзей");
    return counterTitle(count, word, state);
}

// Unlike the friends title, 2 to 4 have no form of their own: 1 and 21 give "Избранное", 2, 5 and
// 11 give "Избранных", and zero alone gives "Избранного".
StyledText ZRService::getStringForFavorited(int count, quint32 state) const
{
    QString word;
    if (count == 0)
        word = QStringLiteral("Избранного");
    else if (count % 100 >= 11 && count % 100 <= 14)
        word = QStringLiteral("Избранных");
    else if (count % 10 == 1)
        word = QStringLiteral("Избранное");
    else
        word = QStringLiteral("Избранных");
    return counterTitle(count, word, state);
}
