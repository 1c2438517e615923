#pragma once
// The browser control on Qt WebEngine: a web view with profiles of its own
// that fetch through the process's proxy. Built into the browser module
// only; the program reaches it through BrowserControl.
#include "viewer/BrowserControl.h"

#include <QObject>
#include <QPointer>

class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEngineView;

namespace tw {

class BrowserPage;

class WebEngineBrowser : public QObject, public BrowserControl {
    Q_OBJECT

public:
    WebEngineBrowser(QWidget* panel, const Proxy& proxy);
    ~WebEngineBrowser() override;

    QWidget* view() override;
    void navigate(const QUrl& url, bool userAgentHeader) override;
    QUrl locationUrl() const override;
    QString locationName() const override;
    bool isLoading() const override;
    void runScript(const QString& script) override;
    void setUserAgentToken(bool on) override;
    void useProxy(const Proxy& proxy) override;

    // The page's question, answered through events.navigationRequest.
    bool decide(const QUrl& url, Navigation type, bool mainFrame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void applyProxy(const Proxy& proxy);
    void createProfiles();
    void replacePage(bool withToken);
    void watchKeysOf(QObject* child);
    bool acceptsCertificate(const QWebEngineCertificateError& error) const;
    void documentComplete(bool ok);

    QPointer<QWebEngineView> view_;
    QWebEngineProfile* plainProfile_ = nullptr;
    QWebEngineProfile* tokenProfile_ = nullptr;
    BrowserPage* page_ = nullptr;
    bool pageHasToken_ = false;
    // The next navigation is a link loaded again by a page of the other
    // profile; it was let through already.
    bool reissuing_ = false;
    bool userAgentToken_ = false;
};

}  // namespace tw
