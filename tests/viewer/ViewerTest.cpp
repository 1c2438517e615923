// The browser half of the History tab with the real engine on a virtual
// display, browsing the test's cache through the real proxy process: what
// the user sees in the caption, the address bar, the grid, the page text
// view and the status bar, and what reaches the proxy.
#include "app/LayoutController.h"
#include "app/TMain.h"
#include "app/TViewSettings.h"
#include "history/HistoryQuery.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/Registry.h"
#include "settings/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/ProxyProcess.h"
#include "support/TestEnvironment.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"
#include "viewer/EngineProxy.h"
#include "viewer/EngineRegistry.h"
#include "viewer/ui/ViewerController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>

#include <utime.h>
#include <zlib.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;
constexpr const char* kKey = SettingsStore::kKey;

const std::string kAlpha = "http://news.example.ru/a.html";
const std::string kBeta = "http://news.example.ru/b.html";
const std::string kGamma = "http://packed.example.ru/g.html";
const std::string kTrap = "http://trap.example.ru/r.html";
const std::string kPopup = "http://trap.example.ru/p.html";

std::string gzip(const std::string& data)
{
    std::string file = (test::MakeTempDir("gz") / "page.gz").string();
    gzFile out = gzopen(file.c_str(), "wb");
    gzwrite(out, data.data(), static_cast<unsigned>(data.size()));
    gzclose(out);
    return test::ReadFile(file);
}

class ViewerTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        std::string failure;
        ASSERT_TRUE(proxy.start(cache, data.string() + "/", failure, 1)) << failure;
        Registry::user().writeString(kKey, "Proxy", proxy.address());
        Registry::user().writeInteger(kKey, "CacheFileAsText", 1);
        // Newest first: Alpha, Beta, Gamma, Trap, Popup.
        store(kAlpha,
              "<html><head><title>Alpha</title></head><body><a id='toB' href='" + kBeta +
                  "'>beta</a> <a id='toX' href='http://live.example.ru/x.html'>live</a></body></html>",
              500);
        store(kBeta, "<html><head><title>Beta</title></head><body>second</body></html>", 400);
        std::string packed = store(kGamma, gzip("<html><head><title>Gamma</title></head><body>gz</body></html>"), 300);
        SetSystemFile(packed, true);
        store(kTrap,
              "<html><head><title>Trap</title><script>location.href='http://trap.example.ru/target.html';"
              "</script></head><body>trap</body></html>",
              200);
        store(kPopup,
              "<html><head><title>Popup</title><script>window.open('http://trap.example.ru/window.html');"
              "</script></head><body>popup</body></html>",
              100);
    }

    std::string store(const std::string& url, const std::string& content, std::time_t age)
    {
        std::string path = naming->Url2FileName(cache, url);
        test::WriteFile(fsPath(path), content);
        struct utimbuf times {1700000000 + age, 1700000000 + age};
        ::utime(fsPath(path).c_str(), &times);
        return path;
    }

    // The history is built before the window opens, as the first run does.
    std::unique_ptr<TMain> openWindow()
    {
        std::string out;
        EXPECT_EQ(test::RunCli(cache, data.string(), "scan", &out), 0) << out;
        auto window = std::make_unique<TMain>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    ::testing::AssertionResult captionIs(TMain& window, const char* title)
    {
        if (WaitUntil([&] { return window.windowTitle() == QStringLiteral("Tracewood - ") + title; }, 15000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "caption " << window.windowTitle().toStdString() << "\nproxy log:\n"
                                             << proxy.log().toStdString();
    }
    static bool loaded(TMain& window)
    {
        return WaitUntil([&] { return window.viewer().browser() && !window.viewer().browser()->isLoading(); }, 15000);
    }
    // A left click on the grid's row, as the user chooses it.
    static void choose(TMain& window, int row)
    {
        auto* grid = test::Child<QTableView>(window, "DBGrid");
        QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    int requests(const std::string& url) { return proxy.countInLog(QByteArray::fromStdString("GET " + url + " ")); }
    static QString pageText(TMain& window) { return test::Child<QPlainTextEdit>(window, "eCacheFileAsText")->toPlainText(); }
    static void settle() { QTest::qWait(600); }
    // One notch of the wheel down over the middle of `target`.
    static void wheel(QWidget* target)
    {
        QPoint at = target->rect().center();
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    test::ProxyProcess proxy;
};

TEST_F(ViewerTest, ChoosingRowsShowsTheCachedPagesThroughTheProxy)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha")) << "the first row is shown at start";
    EXPECT_TRUE(pageText(*window).contains(QStringLiteral("<title>Alpha</title>")));
    EXPECT_FALSE(test::Child<QToolButton>(*window, "bPrev")->isEnabled()) << "grey at the first row";
    EXPECT_TRUE(test::Child<QToolButton>(*window, "bNext")->isEnabled());

    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    auto* eUrl = test::Child<QComboBox>(*window, "eUrl");
    EXPECT_EQ(fromQt(eUrl->itemText(0)), kBeta);
    EXPECT_EQ(fromQt(eUrl->currentText()), kBeta);
    EXPECT_TRUE(pageText(*window).contains(QStringLiteral("second")));
    std::string betaFile = naming->Url2FileName(cache, kBeta);
    EXPECT_EQ(fromQt(test::Child<QLabel>(*window, "pStatusBar")->text()), " " + betaFile);

    int before = requests(kBeta);
    EXPECT_EQ(before, 1);
    choose(*window, 0);
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    ASSERT_TRUE(loaded(*window));
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    window->viewer().ShowCurrentRow();  // the same row again
    settle();
    EXPECT_EQ(requests(kBeta), 2) << "choosing the shown row does not reload";
    test::Trigger(*window, "bRefresh");
    EXPECT_TRUE(WaitUntil([&] { return requests(kBeta) == 3; })) << "F5 reloads";

    choose(*window, 2);
    EXPECT_TRUE(captionIs(*window, "Gamma")) << "a compressed page renders";

    // Previous and next walk the grid and grey at the ends.
    test::Trigger(*window, "bNext");
    EXPECT_TRUE(captionIs(*window, "Trap"));
    test::Trigger(*window, "bNext");
    EXPECT_TRUE(captionIs(*window, "Popup"));
    EXPECT_EQ(window->query()->currentRow(), 4);
    EXPECT_FALSE(test::Child<QToolButton>(*window, "bNext")->isEnabled());
    EXPECT_TRUE(test::Child<QToolButton>(*window, "bPrev")->isEnabled());
    test::Trigger(*window, "bPrev");
    EXPECT_EQ(window->query()->currentRow(), 3);
    EXPECT_TRUE(test::Child<QToolButton>(*window, "bNext")->isEnabled());
}

// The program's own start: the window paints before the history and the
// browser come. A page chosen before the browser exists is shown once it
// is, in place of the grid's first row; also on the next start, where the
// index comes from its snapshot and the browser waits for it.
TEST_F(ViewerTest, APageChosenBeforeTheBrowserExistsIsShownWhenItIs)
{
    std::string out;
    ASSERT_EQ(test::RunCli(cache, data.string(), "scan", &out), 0) << out;
    for (bool fromSnapshot : {false, true}) {
        SCOPED_TRACE(fromSnapshot ? "second start" : "first start");
        TMain window({}, nullptr, TMain::StartUp::AfterFirstPaint);
        EXPECT_FALSE(window.database().isOpen()) << "the history waits for the first paint";
        EXPECT_EQ(window.viewer().browser(), nullptr) << "and so does the browser";
        bool completed = false;
        QObject::connect(&window, &TMain::startCompleted, [&] { completed = true; });
        window.viewer().ShowChosenPage(toQt(kGamma));
        window.show();
        ASSERT_TRUE(WaitUntil([&] { return completed; }, 15000));
        ASSERT_NE(window.viewer().browser(), nullptr);
        EXPECT_TRUE(captionIs(window, "Gamma"));
        EXPECT_TRUE(pageText(window).contains(QStringLiteral("<title>Gamma</title>"))) << "with its text below";
        EXPECT_EQ(requests(kAlpha), 0) << "the chosen page, not the first row";
        ASSERT_NE(window.query(), nullptr);
        EXPECT_EQ(window.query()->rows().size(), 5u);
        EXPECT_EQ(window.database().indexFromSnapshot(), fromSnapshot);
    }
}

// An HTTPS page of the cache shows through the proxy's tunnel with no
// origin at all, under a certificate of the user's own authority; one
// from any other authority is refused.
TEST_F(ViewerTest, CachedHttpsPagesShowUnderTheLocalAuthorityOnly)
{
    const std::string secure = "https://secure.example.ru/s.html";
    store(secure, "<html><head><title>Secure</title></head><body>tls</body></html>", 600);
    {
        auto window = openWindow();
        ASSERT_TRUE(captionIs(*window, "Secure")) << "the newest row, an HTTPS page, is shown at start";
        // The proxy writes its log a few times a second.
        EXPECT_TRUE(WaitUntil([&] { return proxy.countInLog("CONNECT secure.example.ru:443 200 intercept") >= 1; }, 5000))
            << proxy.log().toStdString();
        EXPECT_TRUE(WaitUntil(
            [&] { return proxy.countInLog("GET " + QByteArray::fromStdString(secure) + " 200 cache") >= 1; }, 5000))
            << proxy.log().toStdString();
    }

    // A proxy of another user's authority on the same cache.
    test::ProxyProcess stranger;
    std::string failure;
    ASSERT_TRUE(stranger.start(cache, test::MakeTempDir("stranger").string() + "/", failure, 1)) << failure;
    Registry::user().writeString(kKey, "Proxy", stranger.address());
    auto window = openWindow();
    ASSERT_TRUE(WaitUntil([&] { return stranger.countInLog("CONNECT secure.example.ru:443") >= 1; }, 15000))
        << stranger.log().toStdString();
    ASSERT_TRUE(loaded(*window));
    settle();
    EXPECT_NE(window->windowTitle(), QStringLiteral("Tracewood - Secure"));
    EXPECT_EQ(stranger.countInLog("GET " + QByteArray::fromStdString(secure)), 0) << "refused before any request";
}

// Pages of a local site (a loopback host) come through the proxy like any
// other, from the cache: nothing listens on their port. The engine reads its
// proxy once per process, so ctest runs this test in a process of its own
// (viewer_loopback); elsewhere it skips when the engine already started with
// another test's proxy.
TEST_F(ViewerTest, LoopbackHostsGoThroughTheProxy)
{
    if (!EngineCommandLineNamesProxy(ProxyHostPort(proxy.address())))
        GTEST_SKIP() << "the engine started with another proxy in this process";
    std::string port = std::to_string(test::FreeLoopbackPort());
    const std::string numeric = "http://127.0.0.1:" + port + "/local.html";
    const std::string named = "http://localhost:" + port + "/named.html";
    store(numeric, "<html><head><title>Local</title></head><body>loopback</body></html>", 700);
    store(named, "<html><head><title>Named</title></head><body>localhost</body></html>", 650);
    auto window = openWindow();
    EXPECT_TRUE(captionIs(*window, "Local")) << "the newest row, on a loopback address";
    EXPECT_TRUE(WaitUntil([&] { return requests(numeric) >= 1; }, 5000)) << proxy.log().toStdString();
    choose(*window, 1);
    EXPECT_TRUE(captionIs(*window, "Named"));
    EXPECT_TRUE(WaitUntil([&] { return requests(named) >= 1; }, 5000)) << proxy.log().toStdString();
}

TEST_F(ViewerTest, PagesCannotRedirectOrOpenWindows)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    choose(*window, 3);
    ASSERT_TRUE(captionIs(*window, "Trap"));
    settle();
    EXPECT_EQ(requests("http://trap.example.ru/target.html"), 0) << "the scripted redirect was refused";
    EXPECT_EQ(window->viewer().browser()->locationUrl(), QUrl(toQt(kTrap)));
    choose(*window, 4);
    ASSERT_TRUE(captionIs(*window, "Popup"));
    settle();
    EXPECT_EQ(requests("http://trap.example.ru/window.html"), 0);
    EXPECT_EQ(QApplication::topLevelWidgets().count(window.get()), 1);
}

TEST_F(ViewerTest, LinksIntoTheHistoryMoveTheGridOthersDoNot)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    ASSERT_TRUE(loaded(*window));
    window->viewer().browser()->runScript(QStringLiteral("document.getElementById('toB').click()"));
    ASSERT_TRUE(captionIs(*window, "Beta"));
    EXPECT_EQ(window->query()->currentRow(), 1) << "the grid follows the link";
    EXPECT_EQ(fromQt(test::Child<QComboBox>(*window, "eUrl")->itemText(0)), kBeta);

    choose(*window, 0);
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    ASSERT_TRUE(loaded(*window));
    window->viewer().browser()->runScript(QStringLiteral("document.getElementById('toX').click()"));
    EXPECT_TRUE(WaitUntil([&] { return requests("http://live.example.ru/x.html") == 1; }));
    EXPECT_TRUE(proxy.log().contains("GET http://live.example.ru/x.html 502")) << "fetched live, without the token";
    EXPECT_EQ(window->query()->currentRow(), 0) << "the grid stays";

    // The status bar shows hovered links as they are.
    window->viewer().browser()->events.statusTextChanged(QStringLiteral("http://a.example.ru/?a=1&b=2"));
    auto* status = test::Child<QLabel>(*window, "pStatusBar");
    EXPECT_EQ(status->text(), QStringLiteral(" http://a.example.ru/?a=1&b=2"));
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

TEST_F(ViewerTest, AddressBarChoiceMovesTheGridAndStillLoadsDeletedRows)
{
    Registry::user().writeString(kKey, "UrlHistory", ":" + std::string("http://gone.example.ru/") + "," +
                                                         "12345:http://gone.example.ru/old.html");
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    auto* eUrl = test::Child<QComboBox>(*window, "eUrl");
    int alpha = eUrl->findText(toQt(kAlpha));
    ASSERT_GE(alpha, 0);
    window->activateWindow();
    eUrl->setCurrentIndex(alpha);
    emit eUrl->textActivated(eUrl->itemText(alpha));
    EXPECT_TRUE(captionIs(*window, "Alpha"));
    EXPECT_EQ(window->query()->currentRow(), 0);
    EXPECT_EQ(fromQt(eUrl->itemText(0)), kAlpha);

    int gone = eUrl->findText(QStringLiteral("http://gone.example.ru/old.html"));
    ASSERT_GE(gone, 0);
    eUrl->setCurrentIndex(gone);
    emit eUrl->textActivated(eUrl->itemText(gone));
    EXPECT_TRUE(WaitUntil([&] { return requests("http://gone.example.ru/old.html") == 1; })) << "still requested";
    EXPECT_EQ(fromQt(eUrl->itemText(0)), "http://gone.example.ru/old.html");
    EXPECT_EQ(window->query()->currentRow(), 0) << "no row: the grid stays";
}

TEST_F(ViewerTest, UserAgentTokenReachesTheProxyInBothModes)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    ASSERT_TRUE(loaded(*window));
    Registry& registry = Registry::user();
    EXPECT_FALSE(UserAgentTokenPresent(registry)) << "gone once the document completed";

    // Registry mode: the token is in the registry while the page loads, and
    // the proxy sees it (a miss with the token is never fetched).
    window->viewer().NavigateTo("http://missing.example.ru/m0.html", false);
    EXPECT_TRUE(UserAgentTokenPresent(registry));
    EXPECT_TRUE(WaitUntil([&] { return proxy.log().contains("GET http://missing.example.ru/m0.html 404 miss"); }))
        << proxy.log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !UserAgentTokenPresent(registry); }));
    // Every request of the page carries it, not only the page's own.
    store("http://news.example.ru/img.html", "<title>Img</title><img src='http://missing.example.ru/i.png'>", 0);
    window->viewer().NavigateTo("http://news.example.ru/img.html", false);
    EXPECT_TRUE(WaitUntil([&] { return proxy.log().contains("GET http://missing.example.ru/i.png 404 miss"); }))
        << proxy.log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !UserAgentTokenPresent(registry); }));

    // Header mode: the registry is never written.
    window->settings().UserAgent = 1;
    window->viewer().NavigateTo("http://missing.example.ru/m1.html", false);
    EXPECT_FALSE(UserAgentTokenPresent(registry));
    EXPECT_TRUE(WaitUntil([&] { return proxy.log().contains("GET http://missing.example.ru/m1.html 404 miss"); }));
    EXPECT_FALSE(UserAgentTokenPresent(registry));
}

TEST_F(ViewerTest, NotRemoveUserAgentKeepsTheTokenUntilClose)
{
    Registry::user().writeInteger(kKey, "NotRemoveUserAgent", 1);
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    ASSERT_TRUE(loaded(*window));
    settle();
    EXPECT_TRUE(UserAgentTokenPresent(Registry::user()));
    window->close();
    EXPECT_FALSE(UserAgentTokenPresent(Registry::user())) << "removed at close in every case";
}

TEST_F(ViewerTest, OfflineModeFetchesNothing)
{
    Registry::user().writeInteger(kInternetSettingsKey, "GlobalUserOffline", 1);
    auto window = openWindow();
    settle();
    EXPECT_EQ(proxy.countInLog("GET "), 0);
    EXPECT_TRUE(window->viewer().shownUrl().empty());
    const auto& shown = dialogs->messages;
    EXPECT_NE(std::find(shown.begin(), shown.end(), Msg("Msg.IEOffilne")), shown.end());
}

// Closing and opening the bottom areas, with the window running between the
// clicks, keeps the page text of the page still shown.
TEST_F(ViewerTest, PageTextComesBackWhenTheBottomAreasSwitch)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    TViewSettings& options = *window->layout().viewSettings();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (auto [box, on] : {std::pair{options.cbCacheFileAsText, false}, {options.cbCacheBrowser, true},
                               {options.cbCacheBrowser, false}, {options.cbCacheFileAsText, true}}) {
            window->layout().tick(box, on);
            settle();
        }
        EXPECT_TRUE(pageText(*window).contains(QStringLiteral("second")));
        EXPECT_EQ(window->viewer().shownUrl(), kBeta);
    }
}

TEST_F(ViewerTest, PageTextIsEmptyForADeletedFile)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    fs::remove(fsPath(naming->Url2FileName(cache, kBeta)));
    choose(*window, 1);
    EXPECT_TRUE(WaitUntil([&] { return window->viewer().shownUrl() == kBeta; }));
    EXPECT_TRUE(pageText(*window).isEmpty());
}

TEST_F(ViewerTest, TheWheelFocusesTheFilterAndTheGridButNotTheBrowser)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    auto* grid = test::Child<QTableView>(*window, "DBGrid");
    auto* eFilter = test::Child<QComboBox>(*window, "eFilter");
    auto* eUrl = test::Child<QComboBox>(*window, "eUrl");
    eUrl->setFocus();
    wheel(grid->viewport());
    EXPECT_EQ(window->focusWidget(), grid);
    wheel(eFilter->lineEdit());
    EXPECT_TRUE(window->focusWidget() == eFilter || window->focusWidget() == eFilter->lineEdit());
    grid->setFocus();
    QWidget* page = window->viewer().browser()->view()->focusProxy();
    ASSERT_TRUE(page);
    wheel(page);
    EXPECT_EQ(window->focusWidget(), grid) << "the browser scrolls without the focus";
    int index = eUrl->currentIndex();
    wheel(eUrl);
    EXPECT_EQ(eUrl->currentIndex(), index) << "the address bar reacts only with the focus";
    EXPECT_EQ(window->focusWidget(), grid);
}

// With the page focused, the page keeps its keys: the view options and F5
// are left to the engine; F4 and Esc still reach the window.
TEST_F(ViewerTest, ThePageSeesOnlyF4AndEscOfTheWindowKeys)
{
    auto window = openWindow();
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    QWidget* page = window->viewer().browser()->view()->focusProxy();
    ASSERT_TRUE(page);
    window->activateWindow();
    page->setFocus();
    int before = requests(kBeta);
    auto* showUrl = window->layout().viewSettings()->cbShowUrl;
    bool urlShown = showUrl->isChecked();
    QTest::keyClick(page, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(page, Qt::Key_F5);
    settle();
    EXPECT_EQ(showUrl->isChecked(), urlShown);
    EXPECT_EQ(requests(kBeta), before);

    auto* halves = test::Child<QSplitter>(*window, "Splitter");
    int width = halves->sizes().value(0);
    ASSERT_GT(width, 0);
    QTest::keyClick(page, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([&] { return halves->sizes().value(0) == 0; }));
    QTest::keyClick(page, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([&] { return halves->sizes().value(0) == width; }));
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return window->isMinimized() || !window->isVisible(); }));
}

// The browser switched off and on again is a new control: it shows the
// chosen rows through the proxy, the wheel over it leaves the focus where it
// is, and its page passes F4 to the window as the first one did.
TEST_F(ViewerTest, ABrowserCreatedAgainShowsPagesAndFollowsTheWheelAndKeys)
{
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    for (int round = 0; round < 2; ++round) {
        test::Trigger(*window, "cbSwitchWebBrowser");
        QCoreApplication::processEvents();
        ASSERT_FALSE(window->viewer().browser());
        test::Trigger(*window, "cbSwitchWebBrowser");
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->viewer().browser());
    }
    int before = requests(kBeta);
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    EXPECT_EQ(requests(kBeta), before + 1);

    auto* grid = test::Child<QTableView>(*window, "DBGrid");
    QWidget* page = window->viewer().browser()->view()->focusProxy();
    ASSERT_TRUE(page);
    grid->setFocus();
    wheel(page);
    EXPECT_EQ(window->focusWidget(), grid);

    window->activateWindow();
    page->setFocus();
    auto* halves = test::Child<QSplitter>(*window, "Splitter");
    int width = halves->sizes().value(0);
    QTest::keyClick(page, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([&] { return halves->sizes().value(0) == 0; }));
    QTest::keyClick(page, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([&] { return halves->sizes().value(0) == width; }));
}

// Not a check: pictures of the History tab with a page shown, at two window
// sizes, with the page text, the cache explorer or both under it, in Russian
// and in English, taken by scripts/screenshots.sh (which sets
// TRACEWOOD_SCREENSHOTS to the folder).
TEST_F(ViewerTest, Screenshot)
{
    const char* folder = std::getenv("TRACEWOOD_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "only for scripts/screenshots.sh";
    auto window = openWindow();
    ASSERT_TRUE(captionIs(*window, "Alpha"));
    // The user's click gives the grid the focus, which shows the selection
    // on the status line; with no window manager the test gives it.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    test::Child<QTableView>(*window, "DBGrid")->setFocus();
    choose(*window, 1);
    ASSERT_TRUE(captionIs(*window, "Beta"));
    ASSERT_TRUE(loaded(*window));
    QTest::qWait(1000);
    auto shoot = [&](const QString& name) {
        QTest::qWait(700);
        QPixmap shot = window->screen()->grabWindow(window->winId());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png")));
    };
    shoot(QStringLiteral("history-with-page"));

    // The program's folder holds both language files beside the naming library.
    window->settings().Languages = {"Russian", "English"};
    TViewSettings& options = *window->layout().viewSettings();
    for (const char* language : {"ru", "en"}) {
        window->settings().Language = std::string(language) == "ru" ? 0 : 1;
        window->LoadLanguage();
        for (QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            window->showNormal();
            window->move(0, 0);
            window->resize(size);
            QString base = QStringLiteral("history-%1x%2-%3-").arg(size.width()).arg(size.height()).arg(language);
            window->layout().tick(options.cbCacheBrowser, false);
            window->layout().tick(options.cbCacheFileAsText, true);
            shoot(base + QStringLiteral("page-text"));
            window->layout().tick(options.cbCacheFileAsText, false);
            window->layout().tick(options.cbCacheBrowser, true);
            shoot(base + QStringLiteral("explorer"));
            window->layout().tick(options.cbCacheFileAsText, true);
            shoot(base + QStringLiteral("explorer-and-page-text"));
            window->layout().tick(options.cbCacheFileAsText, false);
            window->layout().tick(options.cbCacheBrowser, false);
        }
        window->resize(1280, 800);
        window->layout().bViewSettingsClick();
        QTest::qWait(700);
        QPixmap view = options.screen()->grabWindow(0);
        EXPECT_TRUE(view.save(QString::fromLocal8Bit(folder) + QStringLiteral("/view-settings-") +
                              QLatin1String(language) + QStringLiteral(".png")));
        options.hide();
    }
}

}  // namespace
}  // namespace tw
