/*
 * Runs a page of three tabs, search results, friends and favourites, whose views share one
 * container with one visible at a time. Notifications drive it: search and friends-list requests
 * move their tab through requestDidStart and requestDidEnd, which show a spinner and later bring
 * back the counter title, while favourites are read again from the store. The end animations
 * finish after the handler has returned, so a generation number in each request tab tells a late
 * completion whether the tab is still its own.
 */
#include "CBrowseViewController.h"

#include "ActivityIndicator.h"
#include "Button.h"
#include "CMusic.h"
#include "CPeopleListViewController.h"
#include "CTracksListViewController.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "Notifications.h"
#include "TableView.h"
#include "Theme.h"
#include "UIAnimation.h"
#include "VKReplyReaders.h"
#include "ZRMusic.h"
#include "ZRPlaylist.h"
#include "ZRService.h"
#include "ZRUser.h"
#include "ui_CBrowseViewController.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int kSpinnerGrowMs = 300;
constexpr int kSpinnerShrinkMs = 200;
constexpr int kTitleFadeMs = 200;
constexpr qreal kSpinnerSmallScale = 0.1;

constexpr quint32 kTitleStates[] = {ControlStateNormal, ControlStateSelected};

void fill(QWidget *widget, const QColor &color)
{
    // A child widget does not paint its palette's window colour by itself, so the colour needs
    // this switch.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace

CBrowseViewController::CBrowseViewController() = default;

CBrowseViewController::~CBrowseViewController()
{
    // Each tab's screen takes its own view with it. Left in the container, the views would go with
    // this page's view, before the friends stack (kept as a child until the end) lets go of
    // screens whose views would then be gone already.
    for (const auto &list : {m_searchResultsViewController, m_favoritesViewController}) {
        if (list && list->isViewLoaded())
            list->view()->setParent(nullptr);
    }
    if (m_peopleNavController && m_peopleNavController->isViewLoaded())
        m_peopleNavController->view()->setParent(nullptr);
}

void CBrowseViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CBrowseViewController>();
    m_ui->setupUi(view);
    m_topDarkView = m_ui->topDarkView;
    m_contentContainerView = m_ui->contentContainerView;
    m_searchResultsButton = m_ui->searchResultsButton;
    m_searchResultsActivityIndicator = m_ui->searchResultsActivityIndicator;
    m_peopleButton = m_ui->peopleButton;
    m_peopleActivityIndicator = m_ui->peopleActivityIndicator;
    m_favoritesButton = m_ui->favoritesButton;
    // The 0 is the generation, raised by each start and end. Favourites need no such record: they
    // are read from the store at once, with no request to wait for.
    m_searchTab = {m_searchResultsButton, m_searchResultsActivityIndicator, 0};
    m_friendsTab = {m_peopleButton, m_peopleActivityIndicator, 0};

    // What the layout wires: the three tabs' actions.
    m_searchResultsButton->addTarget(this, &CBrowseViewController::searchResultsButtonTapped);
    m_peopleButton->addTarget(this, &CBrowseViewController::friendsButtonTapped);
    m_favoritesButton->addTarget(this, &CBrowseViewController::favoritesButtonTapped);

    fill(m_ui->tabsBarView, Theme::surface());
    fill(m_ui->tabsSeparatorView, Theme::separator());
    fill(m_contentContainerView, Theme::ground());

    // Each spinner is clear until its request starts, and spins all along; it sits over its tab
    // and, as spinners do, lets the taps through.
    for (ActivityIndicator *spinner : {m_searchResultsActivityIndicator, m_peopleActivityIndicator})
        UIAnimation::setOpacity(spinner, 0);

    // A black veil over the whole page, clear until the root darkens it; it never takes a click.
    fill(m_topDarkView, Theme::ground());
    m_topDarkView->setAttribute(Qt::WA_TransparentForMouseEvents);
    UIAnimation::setOpacity(m_topDarkView, 0);
    m_topDarkView->raise();
}

void CBrowseViewController::viewDidLoad()
{
    ViewController::viewDidLoad();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(NTF_SEARCH_DID_START, this, [this](const Notification &n) { searchDidStart(n); });
    center.addObserver(NTF_SEARCH_DID_FINISH, this, [this](const Notification &n) { searchDidFinish(n); });
    center.addObserver(NTF_SEARCH_DID_FAIL, this, [this](const Notification &n) { searchDidFail(n); });
    center.addObserver(NTF_FRIENDS_LIST_UPDATE_DID_START, this, [this](const Notification &n) { friendsListUpdateDidStart(n); });
    center.addObserver(NTF_FRIENDS_LIST_UPDATE_DID_FINISH, this, [this](const Notification &n) { friendsListUpdateDidFinish(n); });
    center.addObserver(NTF_FRIENDS_LIST_UPDATE_DID_FAIL, this, [this](const Notification &n) { friendsListUpdateDidFail(n); });
    center.addObserver(NTF_PLAYLISTS_UPDATED, this, [this](const Notification &) { favoritesUpdated(); });

    // The lists must exist before searchDidFail and favoritesUpdated run below, as both use them
    // without a test.
    m_searchResultsViewController = makeTracksList();
    m_favoritesViewController = makeTracksList();
    m_favoritesViewController->setIsFavoritesTable(true);

    setupAppearance();
    // Until the first friends-list notification the tab counts the friends kept from the last run.
    setTitle(m_peopleButton, friendsCount(), [](int count, quint32 state) {
        return ZRService::sharedService().getStringForFriends(count, state);
    });
    friendsButtonTapped(nullptr);
    // Called by hand for its result, an empty list and a count of 0, as the starting state of the
    // search tab.
    searchDidFail({NTF_SEARCH_DID_FAIL, {}});
    favoritesUpdated();
}

std::shared_ptr<CTracksListViewController> CBrowseViewController::makeTracksList() const
{
    auto list = std::make_shared<CTracksListViewController>();
    QWidget *listView = list->view();
    // Qt hides a widget when setParent is called, so show is needed after it.
    listView->setParent(m_contentContainerView);
    listView->setGeometry(m_contentContainerView->rect());
    listView->show();
    return list;
}

void CBrowseViewController::setupAppearance()
{
    for (Button *button : {m_searchResultsButton, m_peopleButton, m_favoritesButton})
        button->setTitleNumberOfLines(0);
}

void CBrowseViewController::setTitle(Button *button, int count, const CounterTitle &title)
{
    for (const quint32 state : kTitleStates)
        button->setStyledTitle(title(count, state), state);
}

int CBrowseViewController::friendsCount()
{
    // Every user but the signed-in one's own record.
    const ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    const int users = context ? context->countOfEntities<ZRUser>() : 0;
    // 41 stored users give 40 friends. An empty store, or no context, gives 0 and not -1.
    return std::max(0, users - 1);
}

void CBrowseViewController::requestDidStart(RequestTab &tab, const StyledText &normalTitle, const StyledText &selectedTitle)
{
    // Makes a shrink still under way stale: its completion finds another number and leaves the
    // title and spinner alone.
    ++tab.generation;
    tab.button->setStyledTitle(normalTitle, ControlStateNormal);
    tab.button->setStyledTitle(selectedTitle, ControlStateSelected);
    UIAnimation::setScale(tab.spinner, kSpinnerSmallScale);
    UIAnimation::animateOpacity(tab.spinner, 1, UIAnimation::Timing(kSpinnerGrowMs));
    UIAnimation::animateScale(tab.spinner, 1, UIAnimation::Timing(kSpinnerGrowMs));
}

// Shrinks the spinner, then swaps in the counter title. count is a function and not a number
// because it runs after the shrink, about 200 ms later, and so can read the figure of that moment.
// The generation is raised and kept in the completion: if this end makes it 6 and a new start
// makes it 7 in the meantime, 6 no longer matches and nothing is changed.
void CBrowseViewController::requestDidEnd(RequestTab &tab, std::function<int()> count, CounterTitle title)
{
    const quint64 generation = ++tab.generation;
    const QPointer<CBrowseViewController> self(this);
    // Points into the page, so the completion may follow it only after self has been found alive.
    RequestTab *const which = &tab;
    // Once both halves of the shrink have ended, however they ended.
    auto remaining = std::make_shared<int>(2);
    // Both animations get this completion, and its copies share remaining through the pointer: the
    // first end takes it from 2 to 1 and returns, the second takes it to 0 and goes on.
    const UIAnimation::Completion shrunk = [self, which, generation, remaining, count = std::move(count),
                                            title = std::move(title)](bool) {
        if (--*remaining > 0 || !self)
            return;
        // A request that started since, or a later end, has the tab now: this end's count and
        // the spinner's reset would show over that request.
        if (which->generation != generation)
            return;
        // The button is hidden before its title changes and then faded in, so the swap is not
        // seen. The spinner goes back to full size while its opacity is 0.
        UIAnimation::setOpacity(which->button, 0);
        UIAnimation::setScale(which->spinner, 1);
        setTitle(which->button, count(), title);
        UIAnimation::animateOpacity(which->button, 1, UIAnimation::Timing(kTitleFadeMs));
    };
    UIAnimation::animateOpacity(tab.spinner, 0, UIAnimation::Timing(kSpinnerShrinkMs), shrunk);
    UIAnimation::animateScale(tab.spinner, kSpinnerSmallScale, UIAnimation::Timing(kSpinnerShrinkMs), shrunk);
}

void CBrowseViewController::searchDidStart(const Notification &)
{
    // -1 stands for a search in progress and selects that wording.
    const ZRService &service = ZRService::sharedService();
    requestDidStart(m_searchTab, service.getStringForSearchResults(-1, ControlStateNormal),
                    service.getStringForSearchResults(-1, ControlStateSelected));
}

void CBrowseViewController::searchDidFinish(const Notification &notification)
{
    // A negative total is no count of matches; it would read as a search still running.
    const int count = std::max(0, VKReplyReaders::leadingIntegerValue(notification.userInfo.value(QStringLiteral("count")).toString()));
    // A missing or differently typed entry reads as an empty list. The title uses the separate
    // count entry, so its number need not equal the rows shown.
    m_searchResultsViewController->setMusicsArray(notification.userInfo.value(QStringLiteral("musicsArray")).value<QList<CMusicPtr>>());
    m_searchResultsViewController->reloadData();
    requestDidEnd(m_searchTab, [count] { return count; }, [](int count, quint32 state) {
        return ZRService::sharedService().getStringForSearchResults(count, state);
    });
}

// Clears the rows of the search before, so that a failure does not leave them under a count of 0.
void CBrowseViewController::searchDidFail(const Notification &)
{
    m_searchResultsViewController->setMusicsArray({});
    m_searchResultsViewController->reloadData();
    requestDidEnd(m_searchTab, [] { return 0; }, [](int count, quint32 state) {
        return ZRService::sharedService().getStringForSearchResults(count, state);
    });
}

void CBrowseViewController::friendsListUpdateDidStart(const Notification &)
{
    requestDidStart(m_friendsTab, StyledText(), StyledText());
}

void CBrowseViewController::friendsListUpdateDidFinish(const Notification &)
{
    requestDidEnd(m_friendsTab, &CBrowseViewController::friendsCount, [](int count, quint32 state) {
        return ZRService::sharedService().getStringForFriends(count, state);
    });
}

void CBrowseViewController::friendsListUpdateDidFail(const Notification &notification)
{
    // A failure shows the friends still in the store, so the count is made the same way as after a
    // success.
    friendsListUpdateDidFinish(notification);
}

// Reads the downloads playlist anew and rebuilds both the tab's count and its rows. With no
// context or no playlist the list is empty and the count 0; no playlist is created here.
void CBrowseViewController::favoritesUpdated()
{
    const ManagedObjectContext *context = ManagedObjectContext::defaultContext();
    const std::shared_ptr<ZRPlaylist> playlist =
        context ? context->findFirst<ZRPlaylist>(ZRPlaylistAttributes::playlistType, ZRPlaylistTypeDownloads) : nullptr;
    const QList<std::shared_ptr<ZRMusic>> stored = playlist ? playlist->musicsForPlaylist() : QList<std::shared_ptr<ZRMusic>>();

    setTitle(m_favoritesButton, int(stored.size()), [](int count, quint32 state) {
        return ZRService::sharedService().getStringForFavorited(count, state);
    });

    // The most recently stored first. Each date is read once: a sort would read them many times.
    struct Keyed {
        qint64 updatedAt;
        // Not owning; stored keeps the records alive until the function ends.
        const ZRMusic *music;
    };
    std::vector<Keyed> order;
    order.reserve(size_t(stored.size()));
    for (const std::shared_ptr<ZRMusic> &music : stored) {
        const QDateTime updatedAt = music->updatedAt();
        // A record without a valid date gets the smallest key and so sorts last.
        order.push_back({updatedAt.isValid() ? updatedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), music.get()});
    }
    // Descending, with equal dates left in playlist order. Keys 100, none, 300, 100 come out as
    // 300, first 100, second 100, none.
    std::stable_sort(order.begin(), order.end(), [](const Keyed &a, const Keyed &b) { return a.updatedAt > b.updatedAt; });
    QList<CMusicPtr> musics;
    musics.reserve(qsizetype(order.size()));
    for (const Keyed &keyed : order)
        musics.append(keyed.music->cMusic());

    m_favoritesViewController->setMusicsArray(musics);
    m_favoritesViewController->table()->reloadSections(0);
}

// The tabs' views are siblings in the container; the one passed in is shown and the rest hidden,
// so a view missing from this list would stay visible among the others.
void CBrowseViewController::showContent(const QWidget *shown)
{
    QList<QWidget *> contents{m_searchResultsViewController->view(), m_favoritesViewController->view()};
    if (m_peopleNavController)
        contents.append(m_peopleNavController->view());
    for (QWidget *content : std::as_const(contents))
        content->setVisible(content == shown);
}

void CBrowseViewController::searchResultsButtonTapped(Button *)
{
    m_searchResultsButton->setSelected(true);
    // The colour marks the selected tab even while the spinner is clear, so a request that starts
    // later already spins in the right one.
    m_searchResultsActivityIndicator->setColor(Theme::accent());
    m_peopleButton->setSelected(false);
    m_peopleActivityIndicator->setColor(Theme::white());
    m_favoritesButton->setSelected(false);
    showContent(m_searchResultsViewController->view());
}

void CBrowseViewController::friendsButtonTapped(Button *)
{
    // A tap on the tab already selected goes back one list instead. At depth 3 two taps reach the
    // people list; at depth 1 the code below just selects the tab again.
    if (m_peopleButton->isSelected() && m_peopleNavController && m_peopleNavController->viewControllers().size() > 1) {
        m_peopleNavController->popViewControllerAnimated(true);
        return;
    }
    // Built on the first visit and then kept, so the lists pushed onto it are still there after a
    // visit to another tab.
    if (!m_peopleNavController) {
        const QRect bounds = m_contentContainerView->rect();
        auto people = std::make_shared<CPeopleListViewController>();
        people->view()->setGeometry(bounds);
        // The stack has no bar to hide.
        m_peopleNavController = std::make_shared<NavigationController>(people);
        QWidget *stack = m_peopleNavController->view();
        stack->setParent(m_contentContainerView);
        stack->setGeometry(bounds);
        stack->show();
        // Appearance calls only: they tell the stack when it is on screen, so that the lists
        // pushed onto it get theirs.
        addChildViewController(m_peopleNavController);
    }
    m_searchResultsButton->setSelected(false);
    m_searchResultsActivityIndicator->setColor(Theme::white());
    m_peopleButton->setSelected(true);
    m_peopleActivityIndicator->setColor(Theme::accent());
    m_favoritesButton->setSelected(false);
    showContent(m_peopleNavController->view());
}

void CBrowseViewController::favoritesButtonTapped(Button *)
{
    // The spinners keep the colours the tab before gave them.
    m_searchResultsButton->setSelected(false);
    m_peopleButton->setSelected(false);
    m_favoritesButton->setSelected(true);
    // favoritesUpdated fills this list whenever the playlists change, so the tap has nothing to
    // load.
    showContent(m_favoritesViewController->view());
}
