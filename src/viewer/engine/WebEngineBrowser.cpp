#include "viewer/engine/WebEngineBrowser.h"

#include "common/ui/WidgetHelpers.h"
#include "tls/AuthorityChain.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QKeyEvent>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace tw {
namespace {

template <typename Event, typename... Args>
void report(const Event& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

}  // namespace

class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, WebEngineBrowser& control) : QWebEnginePage(profile), control_(control)
    {
        QWebEngineSettings* s = settings();
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // No icon requests of the engine's own: what is fetched is the pages'.
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        auto kind = type == NavigationTypeLinkClicked ? BrowserControl::Navigation::LinkClicked
                                                      : BrowserControl::Navigation::Other;
        return control_.decide(url, kind, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    WebEngineBrowser& control_;
};

WebEngineBrowser::WebEngineBrowser(QWidget* panel, const Proxy& proxy)
{
    applyProxy(proxy);
    view_ = named(new QWebEngineView(panel), "WebBrowser");
    panel->layout()->addWidget(view_);
    view_->installEventFilter(this);
    for (QObject* child : view_->children())
        watchKeysOf(child);
    createProfiles();
    replacePage(false);
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The view may have gone with its panel; pages go before their profiles.
    delete view_;
    delete page_;
    delete plainProfile_;
    delete tokenProfile_;
}

// Two off-the-record profiles (nothing of the browsing is kept on disk):
// one sends the engine's own User-Agent, the other appends the token. The
// engine reloads the shown page when a profile's User-Agent changes, so the
// token is never switched on a profile: a navigation that wants it the
// other way gets a fresh page of the other profile.
void WebEngineBrowser::createProfiles()
{
    plainProfile_ = new QWebEngineProfile;
    tokenProfile_ = new QWebEngineProfile;
    tokenProfile_->setHttpUserAgent(tokenProfile_->httpUserAgent() + QStringLiteral(" Tracewood"));
}

void WebEngineBrowser::replacePage(bool withToken)
{
    BrowserPage* old = page_;
    page_ = new BrowserPage(withToken ? tokenProfile_ : plainProfile_, *this);
    pageHasToken_ = withToken;
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) { report(events.titleChanged, title); });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int percent) { report(events.progressChanged, percent); });
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& text) { report(events.statusTextChanged, text); });
    connect(page_, &QWebEnginePage::loadFinished, this, &WebEngineBrowser::documentComplete);
    connect(page_, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& refused) {
        QWebEngineCertificateError error = refused;
        if (acceptsCertificate(error))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
    view_->setPage(page_);
    delete old;
}

// The one the engine starts with is on its command line, loopback hosts
// included; Qt hands over only one chosen later (Chromium then goes past it
// for loopback hosts).
void WebEngineBrowser::applyProxy(const Proxy& proxy)
{
    QNetworkProxy chosen(QNetworkProxy::NoProxy);
    if (!proxy.host.isEmpty())
        chosen = QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, proxy.port);
    QNetworkProxy::setApplicationProxy(proxy.onEngineCommandLine ? QNetworkProxy(QNetworkProxy::DefaultProxy) : chosen);
    // Setting an application proxy drops the system's; this comes after.
    QNetworkProxyFactory::setUseSystemConfiguration(proxy.onEngineCommandLine);
}

void WebEngineBrowser::useProxy(const Proxy& proxy)
{
    applyProxy(proxy);
    delete page_;
    page_ = nullptr;
    delete plainProfile_;
    delete tokenProfile_;
    createProfiles();
    replacePage(userAgentToken_);
}

void WebEngineBrowser::navigate(const QUrl& url, bool userAgentHeader)
{
    if (pageHasToken_ != userAgentToken_)
        replacePage(userAgentToken_);
    if (!userAgentHeader) {
        page_->load(url);
        return;
    }
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Tracewood"));
    page_->load(request);
}

// A link the user follows once the token has gone is loaded again by a page
// without it, so that the proxy may fetch it.
bool WebEngineBrowser::decide(const QUrl& url, Navigation type, bool mainFrame)
{
    if (reissuing_) {
        reissuing_ = false;
        return true;
    }
    bool allowed = !events.navigationRequest || events.navigationRequest(url, type, mainFrame);
    if (!allowed || !mainFrame || type != Navigation::LinkClicked || pageHasToken_ == userAgentToken_)
        return allowed;
    // The refusal below is no completed document.
    disconnect(page_, &QWebEnginePage::loadFinished, this, nullptr);
    QTimer::singleShot(0, this, [this, url] {
        replacePage(userAgentToken_);
        reissuing_ = true;
        page_->load(url);
    });
    return false;
}

// The proxy shows HTTPS pages from its cache under certificates of the
// user's own authority, which the engine does not know: the owner decides.
bool WebEngineBrowser::acceptsCertificate(const QWebEngineCertificateError& error) const
{
    if (!error.isOverridable() || !events.authorityCertificate)
        return false;
    QByteArray authority = events.authorityCertificate();
    if (authority.isEmpty())
        return false;
    QList<QByteArray> chain;
    for (const QSslCertificate& certificate : error.certificateChain())
        chain.append(certificate.toDer());
    return IssuedByAuthority(chain, authority, error.url().host().toStdString());
}

void WebEngineBrowser::documentComplete(bool ok) { report(events.documentComplete, ok); }

QWidget* WebEngineBrowser::view() { return view_; }
bool WebEngineBrowser::isLoading() const { return page_->isLoading(); }
void WebEngineBrowser::runScript(const QString& script) { page_->runJavaScript(script); }
QUrl WebEngineBrowser::locationUrl() const { return page_->url(); }
QString WebEngineBrowser::locationName() const { return page_->title(); }

void WebEngineBrowser::setUserAgentToken(bool on) { userAgentToken_ = on; }

// The view hands the keyboard to a widget of the engine's that it replaces
// on some navigations, and it names that widget its focus proxy only after
// adding it; so the keys are watched on every widget the view holds.
void WebEngineBrowser::watchKeysOf(QObject* child)
{
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool WebEngineBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::ChildAdded)
            watchKeysOf(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    // Keys the page leaves unused come back to the view itself, not here.
    if (event->type() == QEvent::KeyPress && watched->parent() == view_) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F4 || key == Qt::Key_Escape)
            report(events.keyPressed, key);
    }
    return false;
}

}  // namespace tw

// The module's entry: the program asks for the interface it was built with.
extern "C" __attribute__((visibility("default"))) tw::BrowserControl* TracewoodCreateBrowser(
    int interfaceVersion, QWidget* panel, const tw::BrowserControl::Proxy& proxy)
{
    if (interfaceVersion != tw::kBrowserInterfaceVersion)
        return nullptr;
    return new tw::WebEngineBrowser(panel, proxy);
}
