#pragma once

#include "NotificationCenter.h"
#include "StyledText.h"
#include "ViewController.h"


#include <functional>
#include <memory>

class ActivityIndicator;
class Button;
class CTracksListViewController;
class NavigationController;
namespace Ui {
class CBrowseViewController;
}

// The first page of the root screen's pager: three tabs over one content area, the results of the
// last finished search, the friends stack (the people list and a friend's track list pushed onto
// it) and the favourites. Each tab's title counts what it holds; the search and friends tabs grow
// a spinner while their request runs. It follows the service's notifications and starts no
// request itself. The root darkens it through topDarkView while the player page slides over it,
// and selects its search results after every finished search.
class CBrowseViewController : public ViewController
{
    Q_OBJECT
public:
    CBrowseViewController();
    ~CBrowseViewController() override;

    QWidget *topDarkView() const { return m_topDarkView; }
    void setTopDarkView(QWidget *view) { m_topDarkView = view; }
    QWidget *contentContainerView() const { return m_contentContainerView; }
    void setContentContainerView(QWidget *view) { m_contentContainerView = view; }
    Button *searchResultsButton() const { return m_searchResultsButton; }
    void setSearchResultsButton(Button *button) { m_searchResultsButton = button; }
    ActivityIndicator *searchResultsActivityIndicator() const { return m_searchResultsActivityIndicator; }
    void setSearchResultsActivityIndicator(ActivityIndicator *indicator) { m_searchResultsActivityIndicator = indicator; }
    std::shared_ptr<CTracksListViewController> searchResultsViewController() const { return m_searchResultsViewController; }
    void setSearchResultsViewController(std::shared_ptr<CTracksListViewController> controller)
    {
        m_searchResultsViewController = std::move(controller);
    }
    Button *peopleButton() const { return m_peopleButton; }
    void setPeopleButton(Button *button) { m_peopleButton = button; }
    ActivityIndicator *peopleActivityIndicator() const { return m_peopleActivityIndicator; }
    void setPeopleActivityIndicator(ActivityIndicator *indicator) { m_peopleActivityIndicator = indicator; }
    // Made by the first selection of the friends tab, which the view's set-up performs.
    std::shared_ptr<NavigationController> peopleNavController() const { return m_peopleNavController; }
    void setPeopleNavController(std::shared_ptr<NavigationController> controller) { m_peopleNavController = std::move(controller); }
    Button *favoritesButton() const { return m_favoritesButton; }
    void setFavoritesButton(Button *button) { m_favoritesButton = button; }
    std::shared_ptr<CTracksListViewController> favoritesViewController() const { return m_favoritesViewController; }
    void setFavoritesViewController(std::shared_ptr<CTracksListViewController> controller)
    {
        m_favoritesViewController = std::move(controller);
    }

    void searchDidStart(const Notification &notification);
    // "count" is VK's total of matches, not the length of "musicsArray".
    void searchDidFinish(const Notification &notification);
    void searchDidFail(const Notification &notification);
    void friendsListUpdateDidStart(const Notification &notification);
    void friendsListUpdateDidFinish(const Notification &notification);
    // Shown like a finished load: the users of the last successful one are still in the store.
    void friendsListUpdateDidFail(const Notification &notification);
    void favoritesUpdated();

    void setupAppearance();

    // The senders are ignored; the root calls the first with none after every finished search.
    void searchResultsButtonTapped(Button *sender);
    // On the selected tab with a friend's list open, goes back to the people list instead.
    void friendsButtonTapped(Button *sender);
    void favoritesButtonTapped(Button *sender);

protected:
    void buildView(QWidget *view) override;
    void viewDidLoad() override;

private:
    // A tab whose title waits on a request: its button, its spinner, and a count of the starts
    // and ends it has seen, by which an end knows when a newer one has taken the tab over.
    struct RequestTab {
        Button *button = nullptr;
        ActivityIndicator *spinner = nullptr;
        quint64 generation = 0;
    };
    using CounterTitle = std::function<StyledText(int count, quint32 state)>;

    void requestDidStart(RequestTab &tab, const StyledText &normalTitle, const StyledText &selectedTitle);
    // The count is taken once the spinner has gone, as the page finds it then.
    void requestDidEnd(RequestTab &tab, std::function<int()> count, CounterTitle title);
    static void setTitle(Button *button, int count, const CounterTitle &title);
    static int friendsCount();
    std::shared_ptr<CTracksListViewController> makeTracksList() const;
    void showContent(const QWidget *shown);

    std::unique_ptr<Ui::CBrowseViewController> m_ui;
    QWidget *m_topDarkView = nullptr;
    QWidget *m_contentContainerView = nullptr;
    Button *m_searchResultsButton = nullptr;
    ActivityIndicator *m_searchResultsActivityIndicator = nullptr;
    std::shared_ptr<CTracksListViewController> m_searchResultsViewController;
    Button *m_peopleButton = nullptr;
    ActivityIndicator *m_peopleActivityIndicator = nullptr;
    std::shared_ptr<NavigationController> m_peopleNavController;
    Button *m_favoritesButton = nullptr;
    std::shared_ptr<CTracksListViewController> m_favoritesViewController;
    RequestTab m_searchTab;
    RequestTab m_friendsTab;
};
