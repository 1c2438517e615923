/*
 * Drives the browser half of the main window: it builds the toolbar and the page-text panel, binds
 * their actions, and creates the browser on demand, routing the browser's events to its own
 * handlers. A history row change reaches afterScroll, then ShowCurrentRow, then NavigateTo, which
 * opens gate_ for one navigation, sets the User-Agent token and asks the browser to load. The
 * browser's navigation questions come back to onNavigationRequest, which turns links to history
 * pages into row moves and leaves the rest to the gate. A request made while the browser is still
 * awaited is held in waitingRequest_, and refusedLoads_ counts refused loads whose failed
 * completion must be ignored.
 */
#include "viewer/ui/ViewerController.h"

#include "app/ActionTable.h"
#include "app/AppContext.h"
#include "app/HistoryTabLayout.h"
#include "common/CachePathGuard.h"
#include "common/LocalAuthority.h"
#include "common/Text.h"
#include "common/ui/WidgetHelpers.h"
#include "history/WindowReads.h"
#include "ingest/CacheNaming.h"
#include "lang/ErrorMessage.h"
#include "lang/MessageCatalogue.h"
#include "lang/ui/UiText.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/UserDialogs.h"
#include "viewer/BrowserModule.h"
#include "viewer/EngineProxy.h"
#include "viewer/EngineRegistry.h"
#include "viewer/ExternalBrowser.h"
#include "viewer/PageTextFile.h"
#include "viewer/ui/SharedGlContext.h"

#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace tw {
namespace {

// The standard icon is set only after the window's first paint; the hint is converted by cp and
// uiText before it becomes the tooltip.
QToolButton* toolButton(AppContext& context, const char* name, QStyle::StandardPixmap icon, const char* hint)
{
    auto* button = named(new QToolButton, name);
    context.afterFirstPaint(button, [button, icon] { SetStandardIcon(button, icon); });
    button->setToolTip(uiText(cp(hint)));
    button->setAutoRaise(true);
    return button;
}

QString caption(const QString& title) { return QStringLiteral("Tracewood - ") + title; }

}  // namespace

// Parented to the window, so it is destroyed with it. browserHalf_ is the widget holding the
// browser toolbar.
ViewerController::ViewerController(AppContext& context, QMainWindow* window, HistoryTabLayout& layout,
                                   QWidget* keyScope)
    : QObject(window),
      context_(context),
      window_(window),
      browserHalf_(layout.browserToolbar()->parentWidget()),
      browserPanel_(layout.browserPanel())
{
    buildToolbar(layout.browserToolbar());
    buildBottom(layout.pageTextPanel());
    createActions(keyScope);
    // Row changes go through afterScroll, which acts only on moves flagged FollowRowPending.
    connect(&context_, &AppContext::queryCurrentRowChanged, this, &ViewerController::afterScroll);
    connect(&context_, &AppContext::queryReset, this, &ViewerController::UpdatePrevNextImages);
    // A proxy change reaches a live browser; a browser created later reads proxyChoice itself.
    connect(&context_, &AppContext::settingChanged, this, [this](SettingId id) {
        if (id == SettingId::Proxy)
            applyProxy();
    });
}

// The engine may still report while its page goes: nothing comes back here.
ViewerController::~ViewerController()
{
    if (browser_)
        browser_->events = {};
}

void ViewerController::buildToolbar(QWidget* toolbar)
{
    bRefresh_ = toolButton(context_, "bRefresh", QStyle::SP_BrowserReload,
                           "Обновить web-страницу (F5)\r\nПравая кнопка - найти адрес в истории");
    bPrev_ = toolButton(context_, "bPrev", QStyle::SP_ArrowBack, "Предыдущая web-страница истории");
    bNext_ = toolButton(context_, "bNext", QStyle::SP_ArrowForward, "Следующая web-страница истории");
    bExternalBrowser_ =
        toolButton(context_, "bExternalBrowser", QStyle::SP_DesktopIcon, "Открыть web-страницу внешним браузером");
    // Watched for the right click handled in eventFilter.
    bRefresh_->installEventFilter(this);
    // A plain drop-down list: the user chooses among the pages shown before.
    eUrl_ = named(new QComboBox, "eUrl");
    eUrl_->setFocusPolicy(Qt::StrongFocus);
    // Typed text never adds an item; the list is filled only from recentPages_ by fillAddressBar.
    eUrl_->setInsertPolicy(QComboBox::NoInsert);
    // A long address neither widens the bar nor narrows the grid half.
    eUrl_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    eUrl_->setMinimumContentsLength(8);
    eUrl_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(eUrl_, &QComboBox::textActivated, this, &ViewerController::eUrlChange);
    auto* urlPanel = named(new QWidget, "pUrl");
    auto* urlLayout = new QHBoxLayout(urlPanel);
    urlLayout->setContentsMargins(2, 4, 2, 0);
    urlLayout->addWidget(eUrl_);
    // The toolbar's layout must be a QBoxLayout; the cast is not checked.
    auto* box = static_cast<QBoxLayout*>(toolbar->layout());
    for (QWidget* w : {static_cast<QWidget*>(bRefresh_), static_cast<QWidget*>(bPrev_),
                       static_cast<QWidget*>(bNext_), urlPanel, static_cast<QWidget*>(bExternalBrowser_)})
        box->addWidget(w);
    // Only the address panel takes the spare width.
    box->setStretchFactor(urlPanel, 1);
}

void ViewerController::buildBottom(QWidget* pageTextPanel)
{
    eCacheFileAsText_ = named(new QPlainTextEdit, "eCacheFileAsText");
    // Long lines stay unwrapped, and the scroll bar is always there.
    eCacheFileAsText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    eCacheFileAsText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    eCacheFileAsText_->hide();
    pStatusBar_ = named(new QLabel, "pStatusBar");
    pStatusBar_->setTextFormat(Qt::PlainText);
    // A long file name is cut; it never asks the panels for more room.
    pStatusBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pStatusBar_->setContextMenuPolicy(Qt::ActionsContextMenu);
    ProgressBar1_ = named(new QProgressBar, "ProgressBar1");
    // Matches OnProgressChange, which shows values from 1 to 99.
    ProgressBar1_->setRange(0, 100);
    ProgressBar1_->setMaximumWidth(120);
    ProgressBar1_->setTextVisible(false);
    ProgressBar1_->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(pStatusBar_, 1);
    statusRow->addWidget(ProgressBar1_);
    // Same precondition: the page-text panel must have a QBoxLayout.
    auto* box = static_cast<QBoxLayout*>(pageTextPanel->layout());
    box->addWidget(eCacheFileAsText_, 1);
    box->addLayout(statusRow);
}

void ViewerController::createActions(QWidget* keyScope)
{
    // Only the refresh action is given keyScope; prev and next are not.
    refreshAction_ = CreateAction("bRefresh", window_, keyScope);
    BindButton(bRefresh_, refreshAction_);
    connect(refreshAction_, &QAction::triggered, this, &ViewerController::bRefreshClick);
    prevAction_ = CreateAction("bPrev", window_);
    BindButton(bPrev_, prevAction_);
    connect(prevAction_, &QAction::triggered, this, [this] { step(-1); });
    nextAction_ = CreateAction("bNext", window_);
    BindButton(bNext_, nextAction_);
    connect(nextAction_, &QAction::triggered, this, [this] { step(1); });
    // Shared by the button and the address bar's menu. It opens the combo's current text, whether
    // chosen or typed.
    auto openShown = [this] {
        if (!context_.database().isOpen())
            ShowDatabaseNotOpened();
        else
            OpenInExternalBrowser(fromQt(eUrl_->currentText()));
    };
    QAction* external = CreateAction("bExternalBrowser", window_);
    BindButton(bExternalBrowser_, external);
    connect(external, &QAction::triggered, this, openShown);

    struct MenuItem {
        const char* name;
        const char* text;
        QWidget* menuOf;
        std::function<void()> run;
    };
    // Each item is added to its widget's actions and appears in the context menu enabled by
    // ActionsContextMenu.
    const MenuItem items[] = {
        {"mnDeleteLinkFromRecently", "Удалить ссылку из списка", eUrl_,
         [this] { RemoveRecentUrl(fromQt(eUrl_->currentText())); }},
        {"mnClearAllRecently", "Очистить список", eUrl_,
         [this] {
             // Cleared in memory only; the setting changes when storeRecentLists runs.
             recentPages_ = {};
             fillAddressBar();
         }},
        {"mnCopyLinkToClipboard2", "Копировать ссылку в буфер обмена", eUrl_,
         [this] { QGuiApplication::clipboard()->setText(eUrl_->currentText()); }},
        {"mnOpenLinkByExternalBrowser", "Открыть web-страницу внешним браузером", eUrl_, openShown},
        {"mnCopyCacheFileNameByBrowserStatusBarToClipBoard", "Копировать имя файла в буфер обмена", pStatusBar_,
         [this] { QGuiApplication::clipboard()->setText(pStatusBar_->text().trimmed()); }},
        {"mnOpenCacheFileAsLinkByExternalBrowser2", "Открыть файл как ссылку внешним браузером", pStatusBar_,
         [this] { openStatusFileAsLink(); }},
    };
    for (const MenuItem& item : items) {
        QAction* action = CreateAction(item.name, window_, item.menuOf);
        action->setText(toQt(cp(item.text)));
        item.menuOf->addAction(action);
        connect(action, &QAction::triggered, this, item.run);
    }
}

// No browser exists yet, so applyProxy does nothing here; databaseOpenedAtStart creates the
// browser later.
void ViewerController::start(bool notRemoveUserAgent)
{
    NotRemoveUserAgent_ = notRemoveUserAgent;
    applyProxy();
    recentPages_ = RecentPages::fromSetting(context_.settings().UrlHistory);
    fillAddressBar();
    // Only the value 1 shows the half.
    browserHalf_->setVisible(context_.settings().EmbeddedWebBrowser == 1);
}

void ViewerController::databaseOpenedAtStart()
{
    setBrowserEnabled(context_.settings().EmbeddedWebBrowser == 1);
    // With starting true, a page-text setting that cannot be met is turned off without a notice.
    setPageTextShown(context_.settings().CacheFileAsText == 1, true);
    // Ends the start-up wait: if a browser was expected, browserStartSettled is emitted and any
    // held request is dropped.
    expectBrowser(false);
}

void ViewerController::expectBrowser(bool on)
{
    // Settles only on the change from expected to not. Example: expected true and on false gives
    // settled true, browserExpected_ false, the held request dropped and the signal emitted; on
    // true with the setting at 0 gives browserExpected_ false but no signal.
    bool settled = browserExpected_ && !on;
    browserExpected_ = on && context_.settings().EmbeddedWebBrowser == 1;
    if (!browserExpected_)
        waitingRequest_.reset();
    if (settled)
        emit browserStartSettled();
}

void ViewerController::storeRecentLists()
{
    // Trimmed to kRecentLimit before saving.
    recentPages_.trimTo(kRecentLimit);
    context_.settings().UrlHistory = recentPages_.toSetting();
}

void ViewerController::closing()
{
    // At closing the token is removed even when the setting asked to keep it.
    NotRemoveUserAgent_ = false;
    RemoveUserAgentToken();
}

void ViewerController::fillAddressBar()
{
    // Keeps the combo's signals quiet during the refill.
    QSignalBlocker block(eUrl_);
    eUrl_->clear();
    for (const auto& url : recentPages_.urls)
        eUrl_->addItem(toQt(url));
    // An empty list shows no text; otherwise the first item is shown.
    eUrl_->setCurrentIndex(recentPages_.urls.empty() ? -1 : 0);
}

// The proxy setting as the browser's pages use it.
BrowserControl::Proxy ViewerController::proxyChoice() const
{
    std::string proxy = Trim(context_.settings().Proxy);
    size_t colon = proxy.rfind(':');
    BrowserControl::Proxy choice;
    if (colon != std::string::npos && colon > 0) {
        choice.host = toQt(proxy.substr(0, colon));
        choice.port = static_cast<quint16>(std::atoi(proxy.c_str() + colon + 1));
    }
    // Filled whether or not a host and port were found.
    choice.onEngineCommandLine = EngineCommandLineNamesProxy(ProxyHostPort(proxy));
    return choice;
}

void ViewerController::applyProxy()
{
    if (browser_)
        browser_->useProxy(proxyChoice());
}

void ViewerController::setBrowserEnabled(bool on)
{
    browserHalf_->setVisible(on);
    // Disabling ends the wait, removes the missing-module label and destroys the browser.
    // loadingUrl_ is cleared so a later NavigateTo to that address is not taken as still loading.
    if (!on) {
        expectBrowser(false);
        delete browserMissing_;
        if (browser_) {
            browser_.reset();
            loadingUrl_ = QUrl();
            refreshCaption();
        }
        return;
    }
    if (browser_)
        return;
    // Creation can fail, leaving browser_ null and the reason shown in the panel.
    createBrowser();
    if (!browser_)
        return;
    // A page chosen while the browser was awaited comes before the
    // history's current row.
    std::optional<Request> request = std::exchange(waitingRequest_, std::nullopt);
    historySyncPending_ = !request;
    if (request)
        NavigateTo(request->address, request->force);
}

bool ViewerController::showsPage(const QWidget* widget) const
{
    // True for the view itself or any widget inside it, such as its focus proxy.
    QWidget* view = browser_ ? browser_->view() : nullptr;
    return view && (widget == view || view->isAncestorOf(widget));
}

// The browser's module loads the first time (the web engine with it); when
// it cannot, the browser's area says why and the rest works without it.
void ViewerController::createBrowser()
{
    delete browserMissing_;
    // Must run before CreateBrowserControl brings the engine in.
    ShareOpenGlContexts();
    std::string error;
    // On failure `error` receives the reason shown below.
    browser_.reset(CreateBrowserControl(browserModuleFile_, browserPanel_, proxyChoice(), error));
    if (!browser_) {
        showBrowserMissing(error);
        return;
    }
    // The events are set on each new browser; navigationRequest turns the enum into the
    // linkClicked flag.
    BrowserControl::Events& events = browser_->events;
    events.titleChanged = [this](const QString& title) { setCaption(caption(title)); };
    events.progressChanged = [this](int percent) { OnProgressChange(percent); };
    events.statusTextChanged = [this](const QString& text) { OnStatusTextChange(text); };
    events.documentComplete = [this](bool ok) { OnDocumentComplete(ok); };
    events.keyPressed = [this](int key) { onBrowserKey(key); };
    events.navigationRequest = [this](const QUrl& url, BrowserControl::Navigation type, bool mainFrame) {
        return onNavigationRequest(url, type == BrowserControl::Navigation::LinkClicked, mainFrame);
    };
    events.authorityCertificate = [this] { return localAuthorityCertificate(); };
    // The new browser's token follows the registry's current state.
    syncUserAgentToken();
}

void ViewerController::showBrowserMissing(const std::string& reason)
{
    // The reason also goes to stderr.
    std::fprintf(stderr, "tracewood: the embedded browser is not available: %s\n", reason.c_str());
    std::string text = MsgOr("Msg.BrowserNotLoaded",
                             cp("Встроенный web-браузер недоступен: не удалось загрузить модуль <%1>."),
                             browserModuleFile_);
    // The message, a blank line, then the reason, all shown as plain text.
    browserMissing_ = named(new QLabel(toQt(text + "\n\n" + reason)), "lBrowserMissing");
    browserMissing_->setTextFormat(Qt::PlainText);
    browserMissing_->setWordWrap(true);
    browserMissing_->setAlignment(Qt::AlignCenter);
    browserMissing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    browserPanel_->layout()->addWidget(browserMissing_);
    browserMissing_->show();
}

// The proxy shows HTTPS pages from its cache under certificates of the
// user's own authority, which the engine does not know: a chain that it
// issued for the page's host is accepted, any other refused.
QByteArray ViewerController::localAuthorityCertificate() const
{
    // At most 64 KiB is read; a missing or unreadable file gives an empty array.
    QFile file(QFile::decodeName(fsPath(LocalAuthorityCertificateFile(context_.settings().DataPath)).c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

bool ViewerController::setPageTextShown(bool on, bool starting)
{
    // Page text needs the browser. The return value is the state actually applied.
    if (on && !browser_) {
        if (!starting)
            Dialogs().showNotice(MsgOr("Msg.PageTextNeedsBrowser",
                                       cp("Показ текстового представления html-страницы невозможен при отключённом "
                                          "встроенном web-браузере\n\nДля включения встроенного web-браузера "
                                          "нажимте Ctrl+H")));
        on = false;
    }
    eCacheFileAsText_->setVisible(on);
    if (on)
        ShowPageText();
    return on;
}

void ViewerController::tabShown(bool historyTab)
{
    // The history sync deferred by setBrowserEnabled runs the first time the history tab is shown.
    if (historyTab && historySyncPending_) {
        historySyncPending_ = false;
        ShowCurrentRow();
    }
    // The token is removed on every tab change.
    RemoveUserAgentToken();
    if (historyTab)
        refreshCaption();
}

void ViewerController::reloadAfterStayOnTop()
{
    // Reloads only when the window, the browser half and its window are visible; forced, so the
    // same address loads again.
    if (window_->isVisible() && browserHalf_->isVisibleTo(window_) && browserHalf_->window()->isVisible())
        NavigateTo(fromQt(eUrl_->currentText()), true);
}

// ---- Showing the history's current row

void ViewerController::afterScroll()
{
    HistoryQuery* query = context_.query();
    // Only moves flagged by step, OnTranslateUrl or eUrlChange are followed; the flag is cleared
    // before the row is shown.
    if (!query || !query->FollowRowPending)
        return;
    query->FollowRowPending = false;
    ShowCurrentRow();
}

void ViewerController::ShowCurrentRow()
{
    if (!browser_)
        return;
    HistoryQuery* query = context_.query();
    if (!context_.database().isOpen() || !query) {
        ShowDatabaseNotOpened();
        return;
    }
    if (!query->isOpen())
        return;
    UpdatePrevNextImages();
    long long row = query->currentRow();
    // Nothing to show with no current row or an empty result.
    if (row < 0 || query->rows().empty())
        return;
    refreshCaption();
    eUrl_->setToolTip(toQt(MsgOr("Msg.VisitDate", cp("Дата посещения: ")) + std::string(query->rows().dt(row))));
    std::string url = query->rows().url(row);
    // The row goes into the recent list with its crc as a decimal string.
    AddRecentUrl(url, std::to_string(query->rows().crc(row)));
    // Not forced: a page already shown or loading only refreshes the page text.
    NavigateTo(url, false);
}

// The arrows grey at the ends of the result.
void ViewerController::UpdatePrevNextImages()
{
    HistoryQuery* query = context_.query();
    if (!browser_ || !query)
        return;
    // With no current row, both arrows are off; otherwise each is off when the current crc equals
    // that of the first or last row.
    bool rows = query->currentRow() >= 0;
    int32_t crc = rows ? query->currentCrc() : 0;
    prevAction_->setEnabled(rows && crc != query->FirstRowCrc);
    nextAction_->setEnabled(rows && crc != query->LastRowCrc);
}

void ViewerController::refreshCaption()
{
    // The title appears only while a browser exists and its half is visible in the window.
    bool shown = browser_ && browserHalf_->isVisibleTo(window_);
    setCaption(shown ? caption(browser_->locationName()) : QStringLiteral("Tracewood"));
}

void ViewerController::setCaption(const QString& text) { emit captionChanged(text); }

// Only a move that happens is followed by the browser.
void ViewerController::step(int delta)
{
    HistoryQuery* query = context_.query();
    if (!context_.database().isOpen() || !query) {
        ShowDatabaseNotOpened();
        return;
    }
    // Out-of-range moves are ignored. Example: from row 0, a delta of -1 gives -1 and is rejected;
    // with 10 rows, row 9 plus 1 gives 10 and is rejected.
    long long target = query->currentRow() + delta;
    if (!query->isOpen() || query->currentRow() < 0 || target < 0 ||
        target >= static_cast<long long>(query->rows().size()))
        return;
    // The flag is set before the move, so the resulting queryCurrentRowChanged reaches
    // ShowCurrentRow through afterScroll.
    query->FollowRowPending = true;
    query->setCurrentRow(target);
}

// ---- Navigation

void ViewerController::NavigateTo(const std::string& address, bool force)
{
    // Only the latest address is held, and force stays set once any held request had it: a held
    // {a, true} followed by NavigateTo(b, false) becomes {b, true}.
    if (!browser_) {
        if (browserExpected_)
            waitingRequest_ = Request{address, force || (waitingRequest_ && waitingRequest_->force)};
        return;
    }
    // In offline mode a message is shown instead of loading.
    if (IsOfflineMode(Registry::user())) {
        Dialogs().showMessage(Msg("Msg.IEOffilne"));
        return;
    }
    QUrl url(toQt(address));
    // An unforced request for the address shown or loading only refreshes the page text.
    if (!force && (url == browser_->locationUrl() || url == loadingUrl_)) {
        ShowPageText();
        return;
    }
    ShownUrl_ = address;
    // Lets the navigation started below through when onNavigationRequest consults the gate.
    gate_.allowNext();
    loadingUrl_ = url;
    // Setting 1 puts the header on the request; otherwise the token is written to the registry and
    // mirrored into the browser before the load.
    if (context_.settings().UserAgent == 1) {
        browser_->navigate(url, true);
    } else {
        AddUserAgentToken(Registry::user());
        syncUserAgentToken();
        browser_->navigate(url, false);
    }
    // The page text follows ShownUrl_, set above.
    ShowPageText();
}

void ViewerController::ShowChosenPage(const QString& address)
{
    // The combo becomes editable before its edit text is set; the blocker keeps setEditText from
    // triggering handlers.
    setAddressBarEditable(true);
    {
        QSignalBlocker block(eUrl_);
        eUrl_->setEditText(address);
    }
    NavigateTo(fromQt(address), true);
}

void ViewerController::explorerFocusChanged(bool focused)
{
    // While the explorer has the focus, status and file-name updates are skipped.
    explorerHasFocus_ = focused;
    if (focused)
        setAddressBarEditable(true);
}

void ViewerController::setAddressBarEditable(bool editable)
{
    // The current text is taken before the switch and put back after it.
    if (eUrl_->isEditable() == editable)
        return;
    QSignalBlocker block(eUrl_);
    QString text = eUrl_->currentText();
    eUrl_->setEditable(editable);
    if (editable)
        eUrl_->setEditText(text);
}

void ViewerController::syncUserAgentToken()
{
    // The browser's token mirrors the registry's state.
    if (browser_)
        browser_->setUserAgentToken(UserAgentTokenPresent(Registry::user()));
}

void ViewerController::RemoveUserAgentToken()
{
    // The qualified call reaches the free function, not this member.
    tw::RemoveUserAgentToken(Registry::user(), NotRemoveUserAgent_);
    syncUserAgentToken();
}

bool ViewerController::onNavigationRequest(const QUrl& url, bool linkClicked, bool mainFrame)
{
    // Main-frame link clicks to history pages are refused and counted; the page then comes through
    // the program's own navigation.
    if (linkClicked && mainFrame && OnTranslateUrl(url)) {
        ++refusedLoads_;
        return false;
    }
    // Other requests go to the gate. Main-frame refusals are counted so that OnDocumentComplete
    // ignores the failed completion that follows each.
    if (gate_.pass(mainFrame))
        return true;
    if (mainFrame)
        ++refusedLoads_;
    return false;
}

// A link to a page of the history shows that row: the grid moves to it and
// the page comes through the program's own navigation (with the token, so
// the proxy answers from its cache). Other links are left to the gate.
bool ViewerController::OnTranslateUrl(const QUrl& url)
{
    std::string address = urlText(url);
    HistoryQuery* query = context_.query();
    // No translation while the explorer has the focus, for the address already shown, or without
    // an open database and query.
    if (explorerHasFocus_ || address == ShownUrl_ || !query || !context_.database().isOpen())
        return false;
    std::optional<int32_t> crc = FindPageCrc(context_.database(), address);
    if (!crc)
        return false;
    // ShownUrl_ and the recent list change even if the row cannot be located; in that case the
    // navigation falls through to the gate.
    ShownUrl_ = address;
    AddRecentUrl(address, std::to_string(*crc));
    if (!query->LocateByCrc(*crc))
        return false;
    query->FollowRowPending = true;
    // The engine is inside its navigation; the row is shown right after.
    QTimer::singleShot(0, this, &ViewerController::afterScroll);
    return true;
}

void ViewerController::OnDocumentComplete(bool ok)
{
    // Each failed completion uses up one refusal. Example: with refusedLoads_ at 2, two failed
    // loads are ignored and the third is processed.
    if (!ok && refusedLoads_ > 0) {
        --refusedLoads_;
        return;
    }
    loadingUrl_ = QUrl();
    // A load that did not complete (one the program's next page cut short
    // ends so, after that page's navigation was let through) lets no link
    // through: only a completed document does.
    if (ok)
        gate_.documentComplete();
    // The token is removed after each processed load, so it lasts only for the program's own
    // navigation.
    RemoveUserAgentToken();
    // "Done" makes the status bar show the location's cache file name.
    OnStatusTextChange(QStringLiteral("Done"));
}

void ViewerController::OnStatusTextChange(const QString& text)
{
    if (explorerHasFocus_)
        return;
    // Empty text, or "Done", shows the location's cache file name instead.
    if (text.isEmpty() || text == QLatin1String("Done")) {
        ShowLocationFileName();
        return;
    }
    // A plain-text label shows "&" as it is.
    pStatusBar_->setText(QLatin1Char(' ') + text);
}

void ViewerController::OnProgressChange(int percent)
{
    // 0, 100 and anything outside that range hide the bar and reset it to 1.
    if (percent < 1 || percent >= 100) {
        ProgressBar1_->setValue(1);
        ProgressBar1_->hide();
        ShowLocationFileName();
        return;
    }
    ProgressBar1_->setValue(percent);
    ProgressBar1_->show();
}

void ViewerController::ShowLocationFileName()
{
    if (!browser_ || explorerHasFocus_)
        return;
    std::string name;
    // A naming error leaves the name empty and the status bar blank.
    try {
        name = naming().Url2FileName(context_.settings().CachePath, urlText(browser_->locationUrl()));
    } catch (const std::exception&) {
    }
    pStatusBar_->setText(toQt(" " + name));
    pStatusBar_->setToolTip(toQt(name));
}

void ViewerController::onBrowserKey(int key)
{
    // Esc hides to the tray only while the window is visible.
    if (key == Qt::Key_F4)
        emit maximizeToggleRequested();
    else if (key == Qt::Key_Escape && window_->isVisible())
        emit hideToTrayRequested();
}

void ViewerController::bRefreshClick()
{
    // Reloads the address bar's text, forced, then moves the grid to its row.
    if (!browser_)
        return;
    NavigateTo(fromQt(eUrl_->currentText()), true);
    SyncHistoryToAddress();
}

// The grid goes to the address bar's row without reloading the page; the
// explorer then shows the current row's file in every case.
void ViewerController::SyncHistoryToAddress()
{
    // The stored crc must parse completely: "123x" or an empty string leaves the grid alone, while
    // "-42" is accepted. The explorer sync is requested in every case.
    int index = recentPages_.indexOf(fromQt(eUrl_->currentText()));
    HistoryQuery* query = context_.query();
    if (index >= 0 && query) {
        char* end = nullptr;
        const std::string& crc = recentPages_.crcs[index];
        long value = std::strtol(crc.c_str(), &end, 10);
        if (!crc.empty() && *end == '\0')
            query->LocateByCrc(static_cast<int32_t>(value));
    }
    emit explorerSyncRequested();
}

bool ViewerController::eventFilter(QObject* watched, QEvent* event)
{
    // Only a right press with no other button or modifier is taken; returning true keeps the
    // button from reacting.
    if (watched == bRefresh_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && mouse->buttons() == Qt::RightButton &&
            mouse->modifiers() == Qt::NoModifier) {
            SyncHistoryToAddress();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- The address bar

void ViewerController::AddRecentUrl(const std::string& address, const std::string& crc)
{
    // The bar is refilled only when the list changed.
    if (recentPages_.add(address, crc))
        fillAddressBar();
}

void ViewerController::RemoveRecentUrl(const std::string& address)
{
    if (recentPages_.remove(address))
        fillAddressBar();
}

// The user chose a page from the list: the grid goes to its row, and the
// page is requested even when the row is gone.
void ViewerController::eUrlChange(const QString& text)
{
    // Ignored while the window is hidden.
    if (!window_->isVisible())
        return;
    std::string address = fromQt(text);
    int index = recentPages_.indexOf(address);
    // Only items of the list count; text that is not in it is ignored.
    if (index < 0)
        return;
    std::string crc = recentPages_.crcs[index];
    AddRecentUrl(address, crc);
    HistoryQuery* query = context_.query();
    char* end = nullptr;
    long value = std::strtol(crc.c_str(), &end, 10);
    bool numeric = !crc.empty() && *end == '\0';
    if (query && numeric && context_.database().isOpen()) {
        // When the page is stored, the tooltip and caption come from its row. The caption is the
        // item after urllen, clamped so substr cannot throw: with a 10-character item and urllen
        // 15, it is empty.
        if (auto row = FindStoredPage(context_.database(), static_cast<int32_t>(value))) {
            eUrl_->setToolTip(toQt(MsgOr("Msg.VisitDate", cp("Дата посещения: ")) + row->dt));
            setCaption(toQt(row->item.substr(std::min<size_t>(row->urllen, row->item.size()))));
            // A located row is shown at once through afterScroll; the NavigateTo below then
            // usually finds the address already loading and only refreshes the text.
            if (query->LocateByCrc(static_cast<int32_t>(value))) {
                query->FollowRowPending = true;
                afterScroll();
            }
        }
    }
    UpdatePrevNextImages();
    NavigateTo(address, false);
}

// ---- The page text view and the external browser

void ViewerController::ShowPageText()
{
    // The view is cleared first, so it stays empty when no page has been shown.
    if (eCacheFileAsText_->isHidden() || !browser_)
        return;
    eCacheFileAsText_->clear();
    if (ShownUrl_.empty())
        return;
    // A naming or read error leaves the view empty.
    try {
        const std::string& cachePath = context_.settings().CachePath;
        std::string file = naming().Url2FileName(cachePath, ShownUrl_);
        eCacheFileAsText_->setPlainText(ReadPageText(cachePath, file));
    } catch (const std::exception&) {
    }
}

void ViewerController::OpenInExternalBrowser(const std::string& target)
{
    const Settings& s = context_.settings();
    // PlanExternalLaunch decides between the four outcomes handled below.
    ExternalLaunch launch = PlanExternalLaunch(target, s.CachePath, s.BrowserFileName);
    switch (launch.kind) {
    case ExternalLaunch::Kind::NeedBrowser:
        Dialogs().showMessage(Msg("Msg.DefineBrowserFileName"));
        break;
    case ExternalLaunch::Kind::Refused:
        Dialogs().showMessage(MsgOr("Msg.FileNotOpened", cp("Файл не открыт: ")) + target + "\n" + cp(CacheRefusalText(kLeavesCache)));
        break;
    case ExternalLaunch::Kind::Program:
        // The program gets one argument and runs on its own, apart from this process.
        QProcess::startDetached(QString::fromStdString(fsPath(launch.program).string()), {toQt(launch.argument)});
        break;
    case ExternalLaunch::Kind::DefaultHandler:
        // fromUserInput turns either a path or an address into a URL.
        QDesktopServices::openUrl(QUrl::fromUserInput(toQt(launch.argument)));
        break;
    }
}

void ViewerController::OpenSelectedRowsExternally(const std::vector<long long>& rows)
{
    HistoryQuery* query = context_.query();
    if (!context_.database().isOpen() || !query) {
        ShowDatabaseNotOpened();
        return;
    }
    // The rows are read from the result directly, so the current row and
    // the browser stay where they are.
    for (long long row : rows)
        if (row >= 0 && row < static_cast<long long>(query->rows().size()))
            OpenInExternalBrowser(query->rows().url(row));
}

// The status bar names a cache file; only a file under CachePath counts.
void ViewerController::openStatusFileAsLink()
{
    std::string path = Trim(fromQt(pStatusBar_->text()));
    const std::string& cachePath = context_.settings().CachePath;
    std::filesystem::path normal = fsPath(path).lexically_normal();
    // After normalization, the path must be absolute and a cache file target under CachePath.
    if (!normal.is_absolute() || !IsCacheFileTarget(fromFsPath(normal), cachePath))
        return;
    std::string url = naming().FileName2Url(cachePath, fromFsPath(normal));
    // Nothing is opened when no URL maps to the file.
    if (!url.empty())
        OpenInExternalBrowser(url);
}

std::string ViewerController::urlText(const QUrl& url) const { return fromQt(url.toString()); }

// The naming library of the current BinPath.
CacheNaming& ViewerController::naming()
{
    const std::string& directory = context_.settings().BinPath;
    // The library is rebuilt when BinPath changes and reused otherwise.
    if (!naming_ || namingDirectory_ != directory) {
        naming_ = std::make_unique<CacheNaming>(directory);
        namingDirectory_ = directory;
    }
    return *naming_;
}

QWidget* ViewerController::addressBar() { return eUrl_; }

std::string ViewerController::addressBarText() const { return fromQt(eUrl_->currentText()); }

}  // namespace tw
