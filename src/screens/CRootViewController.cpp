/*
 * Builds the root screen, runs the sign-in and keeps the transport bar in step with the player.
 * buildView fills the widget pointers and viewDidLoad then adds the pages, the labels and the
 * observers, so the other methods rely on both having run. A sign-in goes from tryToLogin through
 * the overlay's fade to loginInService, with m_signingIn and m_loginWaitsForRoot as its state.
 * Player notifications end in updateButtonsState, while taps and remote-control events go the
 * other way, to the shared player.
 */
#include "CRootViewController.h"

#include "CBrowseViewController.h"
#include "CCarModeViewController.h"
#include "CPlayerViewController.h"
#include "CPlaylistViewController.h"
#include "CSearchViewController.h"
#include "CSettingsViewController.h"
#include "CTutorialViewController.h"
#include "GlowButton.h"
#include "ImageView.h"
#include "Images.h"
#include "MarqueeLabel.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "PagingScrollView.h"
#include "Theme.h"
#include "TransportState.h"
#include "UIAnimation.h"
#include "UIViewExtensions.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRPlayer.h"
#include "ZRService.h"
#include "ZRServiceLogin.h"
#include "ui_CRootViewController.h"

#include <QPushButton>

namespace {

// Channels run from 0 to 1, not to 255; the opacity is the same for all the buttons' glows.
QColor glow(qreal red, qreal green, qreal blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 0.12f);
}

// The two labels differ only in frame, font size and colour. They start empty and get their text
// from updateButtonsState.
MarqueeLabel *makeMarqueeLabel(const QRect &frame, qreal fontSize, const QColor &color, QWidget *container)
{
    auto *label = new MarqueeLabel(frame, 30, 4, container);
    label->setAnimationCurve(QEasingCurve::Linear);
    label->setMarqueeType(MarqueeLabel::MarqueeType::Continuous);
    label->setTextAlignment(Qt::AlignCenter);
    label->setFont(Theme::medium(fontSize));
    label->setTextColor(color);
    label->setText(QString());
    return label;
}

} // namespace

CRootViewController::CRootViewController() = default;

// loginInService detaches the overlay after a successful sign-in, and then no parent widget would
// delete it. The QPointer is null if the overlay has already gone with the view, so it is not
// deleted twice.
CRootViewController::~CRootViewController()
{
    // Taken out of the view tree, the overlay is no longer the root view's to delete.
    if (m_launchView && !m_launchView->parent())
        delete m_launchView.data();
}

void CRootViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CRootViewController>();
    m_ui->setupUi(view);
    m_scrollView = m_ui->scrollView;
    m_buttonsContainerView = m_ui->buttonsContainerView;
    m_searchButton = m_ui->searchButton;
    m_rewButton = m_ui->rewButton;
    m_playButton = m_ui->playButton;
    m_fwdButton = m_ui->fwdButton;
    m_moreButton = m_ui->moreButton;
    m_titleLabelContainerView = m_ui->titleLabelContainerView;
    m_launchView = m_ui->launchView;
    m_loginButton = m_ui->loginButton;

    // What the layout wires: the pager's paging and delegate, the buttons' actions.
    m_scrollView->setPagingEnabled(true);
    // With this as the context object, Qt drops the connection when the screen is destroyed, so
    // the lambda cannot run on a dead one.
    QObject::connect(m_scrollView, &PagingScrollView::didScroll, this, [this] { scrollViewDidScroll(m_scrollView); });
    QObject::connect(m_loginButton, &QPushButton::clicked, this, [this] { loginButtonTapped(m_loginButton); });
    m_searchButton->addTarget(this, &CRootViewController::searchButtonTapped);
    m_rewButton->addTarget(this, &CRootViewController::rewButtonTapped);
    m_playButton->addTarget(this, &CRootViewController::playButtonTapped);
    m_fwdButton->addTarget(this, &CRootViewController::fwdButtonTapped);
    m_moreButton->addTarget(this, &CRootViewController::moreButtonTapped);

    // The transport bar, in the look it has while nothing is current.
    QWidget *bar = m_ui->transportBarView;
    // A plain widget paints its palette's Window colour only with this switched on; the palette
    // alone would change nothing.
    bar->setAutoFillBackground(true);
    QPalette surface = bar->palette();
    surface.setColor(QPalette::Window, Theme::surface());
    bar->setPalette(surface);
    m_searchButton->setImage(imageNamed(QStringLiteral("icon_search.png")));
    m_rewButton->setImage(imageNamed(QStringLiteral("icon_rew.png")));
    m_playButton->setImage(imageNamed(QStringLiteral("icon_play.png")));
    m_fwdButton->setImage(imageNamed(QStringLiteral("icon_fwd.png")));
    m_moreButton->setImage(imageNamed(QStringLiteral("icon_more.png")));

    // The launch overlay: the application's mark and name over the dark ground, the sign-in
    // button below them. Clear until the first sign-in fades it in.
    m_launchView->setAutoFillBackground(true);
    QPalette ground = m_launchView->palette();
    ground.setColor(QPalette::Window, Theme::ground());
    ground.setColor(QPalette::WindowText, Theme::white());
    m_launchView->setPalette(ground);
    m_ui->launchMarkView->setContentMode(ImageView::ContentMode::AspectFit);
    // Asked for at the view's own size, so this has to come after setupUi has laid the view out.
    m_ui->launchMarkView->setImage(imageNamed(QStringLiteral("zarnik"), m_ui->launchMarkView->size()).toImage());
    m_ui->launchTitleLabel->setFont(Theme::demiBold(28));
    m_loginButton->setFont(Theme::demiBold(16));
    m_loginButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(0, 0, 0); background-color: rgb(245, 160, 47); border: none; border-radius: 24px; }"
        "QPushButton:pressed { background-color: rgb(214, 138, 38); }"));
    // Transparent but still in the view tree, so the first tryToLogin finds a parent and has only
    // to fade the overlay in.
    UIAnimation::setOpacity(m_launchView, 0);
}

void CRootViewController::viewDidLoad()
{
    ViewController::viewDidLoad();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_USER_LOGGED_OUT, this, [this](const Notification &) { userLoggedOut(); });
    center.addObserver(NTF_SEARCH_DID_FINISH, this, [this](const Notification &) { searchDidFinish(); });
    center.addObserver(NTF_PLAYER_STATE_CHANGED, this, [this](const Notification &) { updateButtonsState(); });

    // Used up by the first viewDidAppear: coming back from a presented screen starts no new
    // sign-in.
    justLaunched = true;

    // Scrolling to the top on a tap of the status bar does not exist here, so there is nothing
    // to turn off.
    const UIViewExtensions scroll(m_scrollView);
    // Two pages wide: with a pager of 320 the content is 640, the browse page at x 0 and the
    // player page at x 320.
    m_scrollView->setContentSize(QSize(int(scroll.width()) * 2, int(scroll.height())));

    // Embedded pages receive the root's appearance calls: the player page takes the player's
    // delegate slot back whenever the root is shown again.
    m_browseViewController = std::make_shared<CBrowseViewController>();
    QWidget *browse = m_browseViewController->view();
    // Qt hides a widget when its parent changes, so show() has to come after setParent.
    browse->setParent(m_scrollView->contentView());
    browse->setGeometry(QRect(browse->pos(), m_scrollView->size()));
    browse->show();
    addChildViewController(m_browseViewController);

    m_playerViewController = std::make_shared<CPlayerViewController>();
    // shared_from_this throws unless a shared_ptr already owns this screen, so the view must not
    // be loaded from the constructor.
    m_playerViewController->setRootViewController(std::static_pointer_cast<CRootViewController>(shared_from_this()));
    QWidget *player = m_playerViewController->view();
    player->setParent(m_scrollView->contentView());
    player->setGeometry(QRect(QPoint(m_scrollView->width(), 0), m_scrollView->size()));
    player->show();
    addChildViewController(m_playerViewController);

    for (GlowButton *button : {m_searchButton, m_moreButton})
        button->setGlowColor(glow(0.4, 0.4, 0.4));
    for (GlowButton *button : {m_rewButton, m_fwdButton})
        button->setGlowColor(glow(1, 1, 1));
    // The divisor has to be a floating-point number: 160 / 255 in integers would be 0 and lose the
    // colour.
    m_playButton->setGlowColor(glow(245 / 255.0, 160 / 255.0, 47 / 255.0));
    for (GlowButton *button : {m_searchButton, m_rewButton, m_playButton, m_fwdButton, m_moreButton})
        button->setGlowsWhenHighlighted(true);

    const int width = m_titleLabelContainerView->width();
    // The title's frame starts above the container's top: from -6 and 20 high it ends at 14, just
    // where the artist's frame begins.
    m_titleLabel = makeMarqueeLabel(QRect(0, -6, width, 20), 12, QColor::fromRgbF(0.4f, 0.4f, 0.4f),
                                    m_titleLabelContainerView);
    m_artistLabel = makeMarqueeLabel(QRect(0, 14, width, 10), 10, QColor(75, 75, 75), m_titleLabelContainerView);

    m_launchView->setGeometry(view()->rect());
    // Puts the overlay above its sibling widgets, whatever order the layout created them in.
    m_launchView->raise();
}

void CRootViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    RemoteControlEvents &events = RemoteControlEvents::shared();
    // viewWillDisappear undoes these two steps in reverse order; keep the two methods paired when
    // changing either.
    events.becomeFirstResponder(this);
    events.beginReceivingRemoteControlEvents();
}

void CRootViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // On a first launch the fade started here is still running when the tutorial is presented
    // below. loginInService then finds a screen over the root, sets m_loginWaitsForRoot and
    // returns, and the viewDidAppear after the tutorial starts the sign-in.
    if (justLaunched) {
        tryToLogin();
        justLaunched = false;
    }
    // The key is only read here. Until it becomes true, each appearance of the root presents the
    // tutorial again.
    if (!UserDefaults::standard().boolForKey(UD_IS_NOT_FIRST_LAUNCH2))
        presentTutorialViewController();
    // loginInService checks for a presented screen itself, so a call made while one is up merely
    // leaves the flag set for the next appearance.
    if (m_loginWaitsForRoot)
        loginInService();
    m_titleLabel->unpauseLabel();
    m_artistLabel->unpauseLabel();
}

void CRootViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    RemoteControlEvents &events = RemoteControlEvents::shared();
    events.endReceivingRemoteControlEvents();
    events.resignFirstResponder(this);
}

void CRootViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // Matches the unpausing in viewDidAppear, so the text does not scroll while the root is off
    // screen.
    m_titleLabel->pauseLabel();
    m_artistLabel->pauseLabel();
}

void CRootViewController::presentTutorialViewController()
{
    present(std::make_shared<CTutorialViewController>(), true);
}

void CRootViewController::presentSettingsViewController()
{
    auto settings = std::make_shared<CSettingsViewController>();
    settings->setRootRevealController(std::static_pointer_cast<CRootViewController>(shared_from_this()));
    present(std::make_shared<NavigationController>(settings), true);
}

void CRootViewController::presentPlaylistViewController()
{
    present(std::make_shared<CPlaylistViewController>(), true);
}

void CRootViewController::presentCarModeViewController()
{
    present(std::make_shared<CCarModeViewController>(), true);
}

// The one way into a sign-in, shared by the launch, a log-out and the sign-in button. m_signingIn
// is set before the fade begins, so a second tap during those 300 ms returns at once; the
// callbacks in loginInService clear it.
void CRootViewController::tryToLogin()
{
    if (m_signingIn)
        return;
    m_signingIn = true;
    QWidget *root = view();
    // Without a parent the overlay was detached by an earlier sign-in. Re-parenting leaves it
    // hidden and the root may have been resized meanwhile, hence the new geometry, show() and
    // raise(). An overlay still in the tree needs only the fade.
    if (!m_launchView->parentWidget()) {
        m_launchView->setParent(root);
        m_launchView->setGeometry(root->rect());
        m_launchView->show();
        m_launchView->raise();
    }
    const QPointer<CRootViewController> self(this);
    // The callback ignores whether the fade finished: a fade cut short must still lead to the
    // sign-in, or m_signingIn would stay set and block later attempts.
    UIAnimation::animateOpacity(m_launchView, 1, UIAnimation::Timing(kFadeMs), [self](bool) {
        if (self)
            self->loginInService();
    });
}

void CRootViewController::loginInService()
{
    // m_signingIn stays true while the sign-in waits, so neither the button nor a log-out starts
    // another in between.
    if (presentedViewController() || isInTransition()) {
        m_loginWaitsForRoot = true;
        return;
    }
    // Cleared before the request goes out, so that a later viewDidAppear does not ask for the same
    // sign-in again.
    m_loginWaitsForRoot = false;
    const QPointer<CRootViewController> self(this);
    vkLoginInViewController(
        ZRService::sharedService(), this,
        [self] {
            if (!self)
                return;
            // Cleared before the fade-out, not after it: a log-out during the fade can then start
            // a new sign-in at once, and its fade-in stops this one.
            self->m_signingIn = false;
            // Stopped by a sign-in that started meanwhile, the fade leaves the overlay where it is.
            UIAnimation::animateOpacity(self->m_launchView, 0, UIAnimation::Timing(kFadeMs), [self](bool finished) {
                // Detaching also hides the overlay, and from here on the destructor has to delete
                // it.
                if (self && finished && self->m_launchView)
                    self->m_launchView->setParent(nullptr);
            });
            ZRService::sharedService().vkLoadFriendsListWithSuccess(nullptr, nullptr);
        },
        [self] {
            // The overlay stays as it is on failure, so the sign-in button remains in view and a
            // tap on it runs tryToLogin again.
            if (self)
                self->m_signingIn = false;
        });
}

void CRootViewController::userLoggedOut()
{
    tryToLogin();
}

void CRootViewController::searchDidFinish()
{
    // Offset 0 is the browse page, so the results come into view even if the player page was
    // showing.
    m_scrollView->setContentOffset(QPoint(0, 0), true);
    m_browseViewController->searchResultsButtonTapped(nullptr);
}

// Needs both pages, so it may run only after viewDidLoad has made them. With a pager of 320 at x
// 80, the browse page is moved to 80 and so stands still on screen while the player page slides
// over it, with the shadow shown and the dark view at 80 / 320 = 0.25. Pulled back to x -20, the
// page stays at 0, the shadow is off and the darkness is held at 0.
void CRootViewController::scrollViewDidScroll(PagingScrollView *scrollView)
{
    const qreal x = scrollView ? scrollView->contentOffset().x() : 0;
    const qreal width = scrollView ? scrollView->width() : 0;
    UIViewExtensions(m_browseViewController->view()).setX(float(x > 0 ? x : 0));
    UIAnimation::setOpacity(m_playerViewController->leftShadowImageView(), x > 0 ? 1 : 0);
    // A pager with no width yet, or none at all, counts as not scrolled instead of dividing by
    // zero.
    const qreal dark = width > 0 ? x / width : 0;
    UIAnimation::setOpacity(m_browseViewController->topDarkView(), dark < 0 ? 0 : dark);
}

void CRootViewController::updateButtonsState()
{
    const ZRPlayer &player = ZRPlayer::sharedPlayer();
    updateButtonsState(player.state(), player.currentPlayingMusic(), player.currentPlayingMusicsArray());
}

void CRootViewController::updateButtonsState(ZRPlayerState state, const CMusicPtr &music, const QList<CMusicPtr> &queue)
{
    // A state with no look of its own leaves the buttons and the play icon as they were; the
    // position, the texts and the more button are still updated below.
    if (const std::optional<TransportButtonsState> look = transportButtonsStateForPlayerState(state)) {
        for (GlowButton *button : {m_playButton, m_fwdButton, m_rewButton})
            button->setEnabled(look->enabled);
        m_playButton->setImage(imageNamed(look->showsPause ? QStringLiteral("icon_pause.png") : QStringLiteral("icon_play.png")),
                               ControlStateNormal);
    }

    // moveTop shifts the whole rectangle, where setTop would change its height. The buttons sit at
    // 20 with a track and at 35 without one.
    QRect frame = m_buttonsContainerView->geometry();
    if (music) {
        frame.moveTop(kBarYWithTrack);
        UIAnimation::animateFrame(m_buttonsContainerView, frame, UIAnimation::Timing(kFadeMs));
    } else {
        frame.moveTop(kBarYWithoutTrack);
        UIAnimation::animateFrame(m_buttonsContainerView, frame, UIAnimation::Timing(kFadeMs));
        m_titleLabel->setText(QString());
    }
    m_titleLabel->setText(music ? music->title() : QString());
    m_artistLabel->setText(music ? music->artist() : QString());
    // The same two conditions that moreButtonTapped checks before it opens its sheet; change them
    // together.
    m_moreButton->setEnabled(music && !queue.isEmpty());
}

void CRootViewController::remoteControlReceivedWithEvent(const RemoteControlEvent &event)
{
    // Goes through the tap handlers, so a headset or media key behaves just like the button on
    // screen. They ignore their sender, which is why nullptr will do.
    switch (transportActionForRemoteControlEvent(event)) {
    case TransportAction::PlayPause:
        playButtonTapped(nullptr);
        break;
    case TransportAction::Next:
        fwdButtonTapped(nullptr);
        break;
    case TransportAction::Previous:
        rewButtonTapped(nullptr);
        break;
    case TransportAction::None:
        break;
    }
}

void CRootViewController::loginButtonTapped(QPushButton *)
{
    tryToLogin();
}

void CRootViewController::searchButtonTapped(Button *)
{
    if (!m_searchViewController)
        m_searchViewController = std::make_shared<CSearchViewController>();
    QWidget *root = view();
    QWidget *overlay = m_searchViewController->view();
    // Parent and geometry are set at each opening, because closing the search detaches its view.
    // The opacity goes to 0 before show(), or the overlay could flash at full strength before the
    // fade.
    overlay->setParent(root);
    overlay->setGeometry(root->rect());
    UIAnimation::setOpacity(overlay, 0);
    overlay->show();
    overlay->raise();
    // Not a child screen, so the root's own appearance calls never reach it: it gets its own here.
    const std::shared_ptr<CSearchViewController> search = m_searchViewController;
    // The appearance begins now and ends only when the fade has finished. If the fade is stopped,
    // for instance by a quick cancel, the end is left out, as the screen is by then disappearing.
    // The weak pointer keeps the animation from holding the screen alive.
    search->beginAppearance(true, true);
    UIAnimation::animateOpacity(overlay, 1, UIAnimation::Timing(kFadeMs), [weak = std::weak_ptr(search)](bool finished) {
        if (const auto shown = weak.lock(); shown && finished)
            shown->endAppearance(true, true);
    });
}

void CRootViewController::rewButtonTapped(Button *)
{
    ZRPlayer::sharedPlayer().playPreviousMusic();
}

void CRootViewController::playButtonTapped(Button *)
{
    ZRPlayer &player = ZRPlayer::sharedPlayer();
    // Only the playing state pauses; any other state asks the player to play.
    if (player.state() == ZRPlayerStatePlaying)
        player.pause();
    else
        player.play();
}

void CRootViewController::fwdButtonTapped(Button *)
{
    ZRPlayer::sharedPlayer().playNextMusic();
}
