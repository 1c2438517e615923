/*
 * Builds the embedded browser's view, page and profile in the constructor and tears them down in
 * the destructor. createPage makes an off-the-record profile with a request interceptor, then a
 * page whose navigation questions go to onNavigationRequest, and forwards the page's title,
 * progress, hover and load signals as the control's own. renewProfile swaps in a fresh profile,
 * interceptor and page before deleting the old ones. F4 and Esc are reported through an event
 * filter on the view's current focus proxy, which is watched again whenever the view gains a child
 * or a load finishes.
 */
#include "viewer/ui/BrowserControl.h"

#include "common/ui/WidgetHelpers.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QKeyEvent>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <atomic>

namespace tw {

// Adds the token to the User-Agent of every request while it is on. Unlike
// a change of the profile's User-Agent, this never reloads the page shown.
class UserAgentTokenInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // The header value is built once, from the profile's User-Agent at creation plus the token, so
    // a later change to the profile's agent is not reflected.
    explicit UserAgentTokenInterceptor(QByteArray engineUserAgent) : withToken_(engineUserAgent + " Tracewood") {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // While off, the header is left alone and the engine's own User-Agent goes out.
        if (on)
            info.setHttpHeader(QByteArrayLiteral("User-Agent"), withToken_);
    }
    std::atomic<bool> on = false;

private:
    QByteArray withToken_;
};

class BrowserPage : public QWebEnginePage {
public:
    // The page keeps a reference to the control, so it must not outlive it. Images load, plug-ins
    // are off, media may play without a user gesture, and scripts cannot open windows.
    BrowserPage(QWebEngineProfile* profile, BrowserControl& control) : QWebEnginePage(profile), control_(control)
    {
        QWebEngineSettings* s = settings();
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // With no handler set, every navigation proceeds.
        if (!control_.onNavigationRequest)
            return true;
        // Only link clicks are told apart; typed addresses, reloads, form posts and redirects all
        // arrive as Other.
        auto kind = type == NavigationTypeLinkClicked ? BrowserControl::Navigation::LinkClicked
                                                      : BrowserControl::Navigation::Other;
        return control_.onNavigationRequest(url, kind, isMainFrame);
    }
    // Returning no page refuses every new window or tab.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // False answers a confirmation as cancelled, and a prompt as dismissed.
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    BrowserControl& control_;
};

BrowserControl::BrowserControl(QWidget* panel) : panel_(panel)
{
    // The view is a child of the panel and may be deleted with it; view_ then reads null and the
    // destructor's delete does nothing.
    view_ = named(new QWebEngineView(panel), "WebBrowser");
    panel->layout()->addWidget(view_);
    // The filter on the view catches ChildAdded, so a replaced focus proxy is picked up.
    view_->installEventFilter(this);
    createPage();
}

BrowserControl::~BrowserControl()
{
    // The view may have gone with its panel; the page goes before its
    // profile.
    delete view_;
    delete page_;
    delete profile_;
    delete interceptor_;
}

// A profile without a storage name is off the record: nothing of the
// browsing is kept on disk.
void BrowserControl::createPage()
{
    profile_ = new QWebEngineProfile;
    interceptor_ = new UserAgentTokenInterceptor(profile_->httpUserAgent().toLatin1());
    profile_->setUrlRequestInterceptor(interceptor_);
    // Reapplies the stored token state, so a renewed profile keeps it.
    setUserAgentToken(userAgentToken_);
    page_ = new BrowserPage(profile_, *this);
    connect(page_, &QWebEnginePage::titleChanged, this, &BrowserControl::titleChanged);
    connect(page_, &QWebEnginePage::loadProgress, this, &BrowserControl::progressChanged);
    connect(page_, &QWebEnginePage::linkHovered, this, &BrowserControl::statusTextChanged);
    // The engine may have replaced the focus proxy during the load, so it is checked again before
    // reporting.
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        watchFocusProxy();
        emit documentComplete(ok);
    });
    view_->setPage(page_);
    watchFocusProxy();
}

void BrowserControl::renewProfile()
{
    // The new page is made and set on the view first, so the view is never left holding a deleted
    // page.
    BrowserPage* oldPage = page_;
    QWebEngineProfile* oldProfile = profile_;
    UserAgentTokenInterceptor* oldInterceptor = interceptor_;
    createPage();
    delete oldPage;
    delete oldProfile;
    delete oldInterceptor;
}

void BrowserControl::navigate(const QUrl& url, bool userAgentHeader)
{
    // The header is set on this request only, not on the requests the page makes afterwards.
    if (!userAgentHeader) {
        page_->load(url);
        return;
    }
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Tracewood"));
    page_->load(request);
}

QUrl BrowserControl::locationUrl() const { return page_->url(); }
QString BrowserControl::locationName() const { return page_->title(); }

void BrowserControl::setUserAgentToken(bool on)
{
    // Kept so that createPage can give the same state to a renewed profile.
    userAgentToken_ = on;
    interceptor_->on = on;
}

// The view hands the keyboard to a widget of the engine's that it replaces
// on some navigations; the keys are watched on whichever is current.
void BrowserControl::watchFocusProxy()
{
    QWidget* proxy = view_->focusProxy();
    // Nothing to do without a proxy yet or when it is unchanged, so the filter is never installed
    // twice.
    if (!proxy || proxy == focusProxy_)
        return;
    if (focusProxy_)
        focusProxy_->removeEventFilter(this);
    focusProxy_ = proxy;
    proxy->installEventFilter(this);
}

bool BrowserControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::ChildAdded)
        watchFocusProxy();
    // The key is reported but not consumed: the base filter returns false and the page receives it
    // too.
    if (watched == focusProxy_ && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F4 || key == Qt::Key_Escape)
            emit keyPressed(key);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tw
