#pragma once
// The embedded browser control: a web view with a profile of its own that
// fetches through the process's proxy. It shows no dialogs of its own
// (script alerts, confirmations, prompts and errors are swallowed), opens no
// windows, runs no plug-ins, and asks its owner before every navigation.
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <string>

class QWebEngineCertificateError;
class QWebEngineProfile;
#include <QWebEngineView>
class QWidget;

namespace tw {

class BrowserPage;

class BrowserControl : public QObject {
    Q_OBJECT

public:
    enum class Navigation { LinkClicked, Other };

    // The view fills `panel`.
    explicit BrowserControl(QWidget* panel);
    ~BrowserControl() override;

    QWebEngineView* view() { return view_; }

    // Navigates; with `userAgentHeader` the page's own request carries the
    // header "User-Agent: Tracewood".
    void navigate(const QUrl& url, bool userAgentHeader);
    // The address shown or being loaded, and the document's title.
    QUrl locationUrl() const;
    QString locationName() const;

    // While on, every request of the next navigations carries the token
    // "Tracewood" appended to the engine's own User-Agent.
    void setUserAgentToken(bool on);
    // A fresh profile and page, so that a changed process proxy is used by
    // the next navigation (the engine keeps the proxy of a profile).
    void renewProfile();

    // The certificate of the user's local authority (PEM file, code-page
    // path), asked whenever a certificate is refused by the engine: a chain
    // that it issued for the page's host is accepted, any other refused.
    std::function<std::string()> localAuthorityFile;
    bool acceptsCertificate(const QWebEngineCertificateError& error) const;

    // Asked before each navigation; true lets it proceed. Unset: all do.
    std::function<bool(const QUrl& url, Navigation type, bool mainFrame)> onNavigationRequest;
    // The page's question, answered through onNavigationRequest.
    bool decide(const QUrl& url, Navigation type, bool mainFrame);

signals:
    void titleChanged(const QString& title);
    void progressChanged(int percent);
    void statusTextChanged(const QString& text);
    // A document finished loading (`ok` false on an error page or a refusal).
    void documentComplete(bool ok);
    // F4 or Esc went down while the page had the focus; the page sees the
    // key as well.
    void keyPressed(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createProfiles();
    void replacePage(bool withToken);
    void watchKeysOf(QObject* child);

    QWidget* panel_;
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
