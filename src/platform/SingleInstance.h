#pragma once
// Lets only one copy of the program run per settings file. The first copy
// listens on a local socket; a later copy connects to it, asks it to bring
// its window to the front and ends.
//
// The socket's name is derived from the settings file's location, so two
// users, or two test runs with different XDG_CONFIG_HOME, never meet. It
// lives in $XDG_RUNTIME_DIR (private to the user) when there is one, else in
// the temporary folder.
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tw {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // For the settings file in use (Registry::defaultFile()).
    explicit SingleInstance(QObject* parent = nullptr);
    explicit SingleInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The full path of the socket for a settings file.
    static QString serverNameFor(const std::filesystem::path& settingsFile);
    const QString& serverName() const { return serverName_; }

    // False when another copy answers; it has then been asked to come to the
    // front. True when this object now listens, or when no socket can be
    // made at all (the program then runs unguarded rather than not at all).
    // A socket left behind by a crashed copy is replaced; a live one never.
    bool tryBecomePrimary();
    bool isPrimary() const;

    // The request word a later copy sends.
    static constexpr const char* kActivateRequest = "activate";

signals:
    // A later copy asked this one to bring its window to the front.
    void activationRequested();

private:
    bool askRunningCopy();
    void acceptClients();
    void readRequests(QLocalSocket* client);

    QString serverName_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tw
