#pragma once
// The embedded browser control as the program sees it. The control itself
// lives in a module of its own (libtracewood-browser.so, BrowserModule.h)
// so that the web engine's libraries load only once the window is there:
// nothing outside the module includes the engine's headers. The control
// shows no dialogs of its own, opens no windows, runs no plug-ins, and asks
// its owner before every navigation.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace tw {

class BrowserControl {
public:
    enum class Navigation { LinkClicked, Other };

    // The proxy the engine's pages fetch through (the process's, which Qt
    // hands to the engine when a profile is made): `host`:`port`, or none
    // when `host` is empty; with `onEngineCommandLine` the one the engine
    // was started with (the system's configuration otherwise).
    struct Proxy {
        QString host;
        quint16 port = 0;
        bool onEngineCommandLine = false;
    };

    // What the control reports to its owner; each may be left unset.
    struct Events {
        std::function<void(const QString& title)> titleChanged;
        std::function<void(int percent)> progressChanged;
        std::function<void(const QString& text)> statusTextChanged;
        // A document finished loading (`ok` false on an error page or a
        // refusal).
        std::function<void(bool ok)> documentComplete;
        // F4 or Esc went down while the page had the focus; the page sees the
        // key as well.
        std::function<void(int key)> keyPressed;
        // Asked before each navigation; true lets it proceed. Unset: all do.
        std::function<bool(const QUrl& url, Navigation type, bool mainFrame)> navigationRequest;
        // The certificate (PEM) of the user's own authority: a chain that the
        // engine refused and that it issued for the page's host is accepted.
        // Unset or empty: all refused chains stay refused.
        std::function<QByteArray()> authorityCertificate;
    };

    virtual ~BrowserControl() = default;

    // The widget that shows the page; it fills the panel it was created in.
    virtual QWidget* view() = 0;

    // Navigates; with `userAgentHeader` the page's own request carries the
    // header "User-Agent: Tracewood".
    virtual void navigate(const QUrl& url, bool userAgentHeader) = 0;
    // The address shown or being loaded, and the document's title.
    virtual QUrl locationUrl() const = 0;
    virtual QString locationName() const = 0;
    virtual bool isLoading() const = 0;
    // Runs a script in the shown page (for tests: a click on a link).
    virtual void runScript(const QString& script) = 0;

    // While on, every request of the next navigations carries the token
    // "Tracewood" appended to the engine's own User-Agent.
    virtual void setUserAgentToken(bool on) = 0;
    // Makes `proxy` the process's and takes a fresh profile and page, so
    // that the next navigation uses it (the engine keeps a profile's proxy).
    virtual void useProxy(const Proxy& proxy) = 0;

    // Set by the owner right after creation, before the first navigation.
    Events events;
};

// The module's one exported function: a control whose view fills `panel`
// (a widget with a layout) and whose pages fetch through `proxy`, or nullptr
// when the module was built for another `interfaceVersion`.
constexpr int kBrowserInterfaceVersion = 2;
constexpr const char* kBrowserFactoryName = "TracewoodCreateBrowser";
using BrowserFactory = BrowserControl* (*)(int interfaceVersion, QWidget* panel, const BrowserControl::Proxy& proxy);

}  // namespace tw
