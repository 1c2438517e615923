#pragma once
// The browser half of the History tab: the address bar with the recently
// shown pages, the refresh / previous / next buttons, the embedded browser
// that shows the history's current row through the proxy, the page text
// view of the shown page's cache file, and the status bar with the cache
// file name of the page and the loading progress. Pages also go to the
// external browser from here.
#include "settings/RecentLists.h"
#include "viewer/BrowserModule.h"
#include "viewer/NavigationGate.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class QWidget;

namespace tw {

class AppContext;
class CacheNaming;
class HistoryTabLayout;

class ViewerController : public QObject {
    Q_OBJECT

public:
    // F5 works while `keyScope` (the History tab) holds the focus.
    ViewerController(AppContext& context, QMainWindow* window, HistoryTabLayout& layout, QWidget* keyScope);
    ~ViewerController() override;

    // Start-up, once the settings are read: the process proxy and the
    // address bar's list.
    void start(bool notRemoveUserAgent);
    // Start-up with a database: the browser and the page text view as the
    // view options ask.
    void databaseOpenedAtStart();
    // Whether start-up is to create the browser later: until it does, the
    // page last asked for is kept and shown once the browser is there.
    void expectBrowser(bool on);
    bool browserExpected() const { return browserExpected_; }
    // The address bar's list back into UrlHistory at close.
    void storeRecentLists();
    // Close: the User-Agent token goes whatever NotRemoveUserAgent says.
    void closing();

    // The view option "Встроенный браузер": creates or destroys the control.
    void setBrowserEnabled(bool on);
    // The view option "Текст страницы"; false when refused (no browser).
    bool setPageTextShown(bool on, bool starting);
    // A tab was shown: the token goes; the History tab shows its row.
    void tabShown(bool historyTab);
    // The window was re-created by "Поверх всех окон": the page again.
    void reloadAfterStayOnTop();

    void NavigateTo(const std::string& address, bool force);
    // A cache file chosen in the explorer: its address is written into the
    // address bar (not added to its list) and the page is loaded afresh.
    void ShowChosenPage(const QString& address);
    // While the explorer's file list has the focus, the status bar shows its
    // file and the browser's own status texts and links leave it alone; the
    // address bar is editable from then on until the grid takes the focus.
    void explorerFocusChanged(bool focused);
    void setAddressBarEditable(bool editable);
    void ShowCurrentRow();
    void UpdatePrevNextImages();
    void SyncHistoryToAddress();
    void AddRecentUrl(const std::string& address, const std::string& crc);
    void RemoveRecentUrl(const std::string& address);
    void RemoveUserAgentToken();
    void ShowPageText();
    void ShowLocationFileName();
    void OpenInExternalBrowser(const std::string& target);
    // The addresses of `rows` (in the grid's selection order) one by one;
    // the current row stays where it was.
    void OpenSelectedRowsExternally(const std::vector<long long>& rows);

    // The embedded browser; null while it is off, not yet created at start,
    // or when its module cannot be loaded.
    BrowserControl* browser() { return browser_.get(); }
    // Where the browser's module is loaded from (by default beside the
    // program file), for a start that must do without it.
    void setBrowserModuleFile(const std::string& file) { browserModuleFile_ = file; }
    // True for a control of the page the embedded browser shows.
    bool showsPage(const QWidget* widget) const;
    RecentPages& recentPages() { return recentPages_; }
    // The address bar, for other subsystems' keys and sources.
    QWidget* addressBar();
    std::string addressBarText() const;
    // The status bar under the browser, shared with the cache explorer.
    QLabel* statusBar() { return pStatusBar_; }
    const std::string& shownUrl() const { return ShownUrl_; }
    bool notRemoveUserAgent() const { return NotRemoveUserAgent_; }
    NavigationGate& gate() { return gate_; }

signals:
    void captionChanged(const QString& caption);
    void hideToTrayRequested();
    // F4 in the page: the browser half is maximised or restored.
    void maximizeToggleRequested();
    // The grid went to the address bar's page: the explorer follows.
    void explorerSyncRequested();
    // Start-up has created the browser it was to create after the first
    // paint, or has given up on it.
    void browserStartSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* toolbar);
    void buildBottom(QWidget* pageTextPanel);
    void createActions(QWidget* keyScope);
    void createBrowser();
    void showBrowserMissing(const std::string& reason);
    QByteArray localAuthorityCertificate() const;
    void applyProxy();
    BrowserControl::Proxy proxyChoice() const;
    void fillAddressBar();

    void afterScroll();
    void refreshCaption();
    void setCaption(const QString& caption);
    void bRefreshClick();
    void step(int delta);
    void eUrlChange(const QString& text);
    bool onNavigationRequest(const QUrl& url, bool linkClicked, bool mainFrame);
    bool OnTranslateUrl(const QUrl& url);
    void OnDocumentComplete(bool ok);
    void OnStatusTextChange(const QString& text);
    void OnProgressChange(int percent);
    void onBrowserKey(int key);
    void syncUserAgentToken();
    void openStatusFileAsLink();
    std::string urlText(const QUrl& url) const;
    CacheNaming& naming();

    AppContext& context_;
    QMainWindow* window_;
    QWidget* browserHalf_;
    QWidget* browserPanel_;
    QComboBox* eUrl_ = nullptr;
    QToolButton* bRefresh_ = nullptr;
    QToolButton* bPrev_ = nullptr;
    QToolButton* bNext_ = nullptr;
    QToolButton* bExternalBrowser_ = nullptr;
    QPlainTextEdit* eCacheFileAsText_ = nullptr;
    QLabel* pStatusBar_ = nullptr;
    QProgressBar* ProgressBar1_ = nullptr;
    QAction* prevAction_ = nullptr;
    QAction* nextAction_ = nullptr;
    QAction* refreshAction_ = nullptr;

    std::unique_ptr<BrowserControl> browser_;
    std::string browserModuleFile_ = DefaultBrowserModuleFile();
    // The browser area's notice while the module cannot be loaded.
    QPointer<QLabel> browserMissing_;
    std::unique_ptr<CacheNaming> naming_;
    std::string namingDirectory_;
    RecentPages recentPages_;
    NavigationGate gate_;
    std::string ShownUrl_;
    // The address of the navigation under way, until its document completes.
    QUrl loadingUrl_;
    // Refused main-frame navigations still report a failed load; those
    // reports are not a completed document.
    int refusedLoads_ = 0;
    bool NotRemoveUserAgent_ = false;
    // Start-up creates the browser after the first paint; what was asked
    // for before waits for it.
    bool browserExpected_ = false;
    struct Request {
        std::string address;
        bool force = false;
    };
    std::optional<Request> waitingRequest_;
    bool historySyncPending_ = false;
    bool explorerHasFocus_ = false;
};

}  // namespace tw
