#pragma once
// A desktop with a notification area for the tray tests: Xvfb on a free
// display and the XEmbed tray host wmdocker inside it. Started and stopped
// by the test that needs it; CI has no display of its own.
#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace tw::test {

class TrayHost {
public:
    TrayHost() = default;
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts both; false with a reason when either cannot start.
    bool start(std::string& failure);

    // ":N", the display the X server took.
    const QString& display() const { return display_; }

    // The environment for a Qt program on this desktop: the xcb platform,
    // and no session bus, so that Qt uses the XEmbed tray protocol.
    QProcessEnvironment environment() const;

private:
    QProcess server_;
    QProcess tray_;
    QString display_;
};

// Set in the environment of the test programs that run inside a TrayHost.
inline constexpr const char* kTrayHostedVariable = "TRACEWOOD_TRAY_HOSTED";

}  // namespace tw::test
