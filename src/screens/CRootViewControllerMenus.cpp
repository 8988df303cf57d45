// The root screen's more sheet and the three ways of sharing the current track.

#include "CRootViewController.h"

#include "ActionSheet.h"
#include "AppConfig.h"
#include "ComposeSheet.h"
#include "ProgressHUD.h"
#include "SocialComposer.h"
#include "UIAlertViewExtensions.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"

#include <QPointer>

namespace {

// Both values go in through one arg call, which fills the places in a single pass. With two
// chained calls an artist name containing "%2" would be taken for a place and swallow the title.
QString shareText(const CMusic &music)
{
    // The "c" before "помощью" is a Latin c, as the text has always been posted.
    return QStringLiteral("Я слушаю %1 - %2 c помощью Zarnik #zarnik").arg(music.artist(), music.title());
}

// Sheets hold no track of their own: each button acts on the track current when it is chosen,
// and on nothing when none is.
template<typename Action>
ActionSheet::Handler withCurrentMusic(Action action)
{
    // The handler runs after the function that built the sheet has returned, so the action is
    // captured by value.
    return [action] {
        if (const CMusicPtr music = ZRPlayer::sharedPlayer().currentPlayingMusic())
            action(music);
    };
}

// The availability check comes first, so a user without the service sees the error text and no
// composer is opened.
void shareViaSocial(SocialComposer::ServiceType type, const CMusic &music, const QString &unavailableText)
{
    if (!SocialComposer::isAvailableForServiceType(type)) {
        presentErrorWithText(unavailableText);
        return;
    }
    SocialComposer composer(type);
    composer.setInitialText(shareText(music));
    composer.addURL(QUrl(AppConfig::storeLink()));
    composer.present();
}

} // namespace

void CRootViewController::moreButtonTapped(Button *)
{
    const ZRPlayer &player = ZRPlayer::sharedPlayer();
    const CMusicPtr music = player.currentPlayingMusic();
    // Repeats the condition under which updateButtonsState enables the button, since the track or
    // the queue may have gone by the time this runs, and the method can also be called directly.
    if (!music || player.currentPlayingMusicsArray().isEmpty())
        return;

    auto *sheet = new ActionSheet;
    // Any state other than None, a download still under way included, gets the removing entry.
    if (ZRDownloader::sharedDownloader().getMusicDownloadingStateForMusic(music) == ZRMusicDownloadingStateNone) {
        sheet->addButton(QStringLiteral("Добавить в Избранное"), withCurrentMusic([](const CMusicPtr &current) {
                             ZRDownloader::sharedDownloader().downloadMusic(current);
                         }));
    } else {
        sheet->addButton(QStringLiteral("Удалить из Избранного"), withCurrentMusic([](const CMusicPtr &current) {
                             ZRDownloader::sharedDownloader().cancelDownloadingOrRemoveMusic(current);
                         }));
    }
    // The sheet's handlers may run after this screen is gone; the QPointer is then null and the
    // entry does nothing.
    const QPointer<CRootViewController> self(this);
    sheet->addButton(QStringLiteral("Добавить в Мои аудиозаписи"), [self] {
        if (self)
            self->addCurrentMusicToMyAudio();
    });
    sheet->addButton(QStringLiteral("Поделиться"), [self] {
        if (self)
            self->presentShare();
    });
    sheet->setCancelButton(QStringLiteral("Отмена"));
    sheet->showInView(view());
}

void CRootViewController::addCurrentMusicToMyAudio()
{
    // This entry does not go through withCurrentMusic, so the method looks up the track and checks
    // for none itself.
    const CMusicPtr music = ZRPlayer::sharedPlayer().currentPlayingMusic();
    if (!music)
        return;
    // The HTTP client's inactivity timeout ends a stalled request, so the HUD always goes.
    ProgressHUD::show(QStringLiteral("Добавление"));
    // Both outcomes replace the progress message; without the failure handler it would stay up
    // after an error. The handlers capture nothing, so they work even if this screen has gone
    // meanwhile.
    ZRService::sharedService().vkAddMusicWithMusicID(
        music->mID(), music->ownerID(), [] { ProgressHUD::showSuccessWithStatus(QStringLiteral("Добавлено")); },
        [] { ProgressHUD::showErrorWithStatus(QStringLiteral("Ошибка")); });
}

void CRootViewController::presentShare()
{
    const QPointer<CRootViewController> self(this);
    auto *sheet = new ActionSheet(QStringLiteral("Поделиться в"));
    // The track comes from withCurrentMusic and the screen from the QPointer; if either is
    // missing, the button does nothing.
    sheet->addButton(QStringLiteral("ВКонтакте"), withCurrentMusic([self](const CMusicPtr &music) {
                         if (self)
                             self->shareMusicViaVK(music);
                     }));
    sheet->addButton(QStringLiteral("Twitter"), withCurrentMusic([self](const CMusicPtr &music) {
                         if (self)
                             self->shareMusicViaTwitter(music);
                     }));
    sheet->addButton(QStringLiteral("Facebook"), withCurrentMusic([self](const CMusicPtr &music) {
                         if (self)
                             self->shareMusicViaFacebook(music);
                     }));
    sheet->setCancelButton(QStringLiteral("Отмена"));
    sheet->showInView(view());
}

void CRootViewController::shareMusicViaVK(const CMusicPtr &music)
{
    // The sheet passes only a real track, but the method is public and shareText needs an object
    // to refer to.
    if (!music)
        return;
    auto sheet = std::make_shared<ComposeSheet>();
    sheet->setTitle(QStringLiteral("ВКонтакте"));
    sheet->setHasAttachment(false);
    sheet->setText(shareText(*music));
    sheet->setCancelButtonTitle(QStringLiteral("Отмена"));
    sheet->setPostButtonTitle(QStringLiteral("Опублик."));
    // Holds the track the text was written for, so the post goes out with that one even if the
    // player has moved on while the user was typing.
    sheet->setCompletionHandler([music](ComposeSheet *composer, int result) {
        // The text as the user left it, read before the sheet goes.
        const QString message = composer->text();
        // The sheet closes whatever the result; only ResultPosted goes on to send the message.
        composer->dismiss(true);
        if (result != ComposeSheet::ResultPosted)
            return;
        // No success handler is given: the user hears of a post only if it fails.
        ZRService::sharedService().vkPostMusic(music, message, nullptr, [] {
            presentErrorWithText(QStringLiteral("Не удалось опубликовать сообщение"));
        });
    });
    sheet->presentFromRootViewController();
}

void CRootViewController::shareMusicViaTwitter(const CMusicPtr &music)
{
    // shareViaSocial takes a reference, so an empty pointer has to be stopped here.
    if (music)
        shareViaSocial(SocialComposer::ServiceTypeTwitter, *music, QStringLiteral("Невозможно отправить твит"));
}

void CRootViewController::shareMusicViaFacebook(const CMusicPtr &music)
{
    if (music)
        shareViaSocial(SocialComposer::ServiceTypeFacebook, *music, QStringLiteral("Невозможно опубликовать сообщение"));
}
