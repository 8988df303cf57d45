#pragma once

#include "CMusic.h"
#include "RemoteControlEvents.h"
#include "ZRPlayer.h"
#include "ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class Button;
class CBrowseViewController;
class CPlayerViewController;
class CSearchViewController;
class GlowButton;
class MarqueeLabel;
class PagingScrollView;
class QPushButton;
namespace Ui {
class CRootViewController;
}

// The window's root for the whole run: the browse and player pages side by side in a pager, the
// transport bar under them, and the launch overlay that covers everything until VK has signed in.
// It obeys remote-control events while nothing is presented over it.
class CRootViewController : public ViewController, public RemoteControlResponder
{
    Q_OBJECT
public:
    CRootViewController();
    ~CRootViewController() override;

    PagingScrollView *scrollView() const { return m_scrollView; }
    void setScrollView(PagingScrollView *scrollView) { m_scrollView = scrollView; }
    std::shared_ptr<CBrowseViewController> browseViewController() const { return m_browseViewController; }
    void setBrowseViewController(std::shared_ptr<CBrowseViewController> controller) { m_browseViewController = std::move(controller); }
    std::shared_ptr<CPlayerViewController> playerViewController() const { return m_playerViewController; }
    void setPlayerViewController(std::shared_ptr<CPlayerViewController> controller) { m_playerViewController = std::move(controller); }
    // Made on the first tap of the search button, then kept for every later opening.
    std::shared_ptr<CSearchViewController> searchViewController() const { return m_searchViewController; }
    void setSearchViewController(std::shared_ptr<CSearchViewController> controller) { m_searchViewController = std::move(controller); }
    QWidget *buttonsContainerView() const { return m_buttonsContainerView; }
    void setButtonsContainerView(QWidget *view) { m_buttonsContainerView = view; }
    GlowButton *searchButton() const { return m_searchButton; }
    void setSearchButton(GlowButton *button) { m_searchButton = button; }
    GlowButton *rewButton() const { return m_rewButton; }
    void setRewButton(GlowButton *button) { m_rewButton = button; }
    GlowButton *playButton() const { return m_playButton; }
    void setPlayButton(GlowButton *button) { m_playButton = button; }
    GlowButton *fwdButton() const { return m_fwdButton; }
    void setFwdButton(GlowButton *button) { m_fwdButton = button; }
    GlowButton *moreButton() const { return m_moreButton; }
    void setMoreButton(GlowButton *button) { m_moreButton = button; }
    QWidget *titleLabelContainerView() const { return m_titleLabelContainerView; }
    void setTitleLabelContainerView(QWidget *view) { m_titleLabelContainerView = view; }
    MarqueeLabel *titleLabel() const { return m_titleLabel; }
    void setTitleLabel(MarqueeLabel *label) { m_titleLabel = label; }
    MarqueeLabel *artistLabel() const { return m_artistLabel; }
    void setArtistLabel(MarqueeLabel *label) { m_artistLabel = label; }
    // Out of the view tree (no parent) once a sign-in has succeeded, until the next one starts.
    QWidget *launchView() const { return m_launchView; }
    void setLaunchView(QWidget *view) { m_launchView = view; }
    QPushButton *loginButton() const { return m_loginButton; }

    void presentTutorialViewController();
    // A new settings screen on a stack of its own, which it can push its pages on.
    void presentSettingsViewController();
    void presentPlaylistViewController();
    void presentCarModeViewController();

    void scrollViewDidScroll(PagingScrollView *scrollView);
    // The transport bar for the shared player's state, current track and queue.
    void updateButtonsState();
    // The same for a player in the given state; the player itself never reports some of them
    // (a value outside its states, a current track without a queue).
    void updateButtonsState(ZRPlayerState state, const CMusicPtr &music, const QList<CMusicPtr> &queue);

    void loginButtonTapped(QPushButton *sender);
    // Lays the search overlay over the whole root and fades it in.
    void searchButtonTapped(Button *sender);
    void rewButtonTapped(Button *sender);
    void playButtonTapped(Button *sender);
    void fwdButtonTapped(Button *sender);
    // The more sheet for the current track: favourite, my audio, share.
    void moreButtonTapped(Button *sender);
    // The sheet of share targets; each reads the current track when chosen.
    void presentShare();
    void shareMusicViaVK(const CMusicPtr &music);
    void shareMusicViaTwitter(const CMusicPtr &music);
    void shareMusicViaFacebook(const CMusicPtr &music);

    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const RemoteControlEvent &event) override;

    static constexpr int kFadeMs = 300;
    static constexpr int kBarYWithTrack = 20;
    static constexpr int kBarYWithoutTrack = 35;

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void tryToLogin();
    // The sign-in proper, once the overlay is opaque.
    void loginInService();
    void userLoggedOut();
    void searchDidFinish();
    void addCurrentMusicToMyAudio();

    std::unique_ptr<Ui::CRootViewController> m_ui;
    PagingScrollView *m_scrollView = nullptr;
    std::shared_ptr<CBrowseViewController> m_browseViewController;
    std::shared_ptr<CPlayerViewController> m_playerViewController;
    std::shared_ptr<CSearchViewController> m_searchViewController;
    QWidget *m_buttonsContainerView = nullptr;
    GlowButton *m_searchButton = nullptr;
    GlowButton *m_rewButton = nullptr;
    GlowButton *m_playButton = nullptr;
    GlowButton *m_fwdButton = nullptr;
    GlowButton *m_moreButton = nullptr;
    QWidget *m_titleLabelContainerView = nullptr;
    MarqueeLabel *m_titleLabel = nullptr;
    MarqueeLabel *m_artistLabel = nullptr;
    QPointer<QWidget> m_launchView; // owned by the root view while shown, by this screen while not
    QPushButton *m_loginButton = nullptr;
    bool justLaunched = false;

    // From the start of a sign-in until it has succeeded or failed: the sign-in button and a
    // log-out start no second one meanwhile.
    bool m_signingIn = false;
    // The sign-in page would have to wait behind a screen presented over the root (the tutorial
    // on a first launch) and could then lose its answer; the sign-in is asked for once the root
    // is on screen again.
    bool m_loginWaitsForRoot = false;
};
