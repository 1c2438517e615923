#pragma once
// Lets only one copy of the program run per settings file. The first copy
// listens on a local socket; a later copy connects to it, asks it to bring
// its window to the front and ends.
//
// The socket's name is derived from the settings file's location, so two
// users, or two test runs with different XDG_CONFIG_HOME, never meet. It
// lives in $XDG_RUNTIME_DIR (private to the user) when there is one, else in
// the temporary folder, readable and writable by the user alone. It is a
// plain Unix socket served through the event loop: the window's start does
// not wait for Qt's network module to load.
#include "common/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

class QSocketNotifier;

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
    struct Client;

    bool askRunningCopy() const;
    bool listenOnSocket(bool replaceStale);
    void acceptClients();
    void readRequests(Client* client);
    void dropClient(Client* client);

    QString serverName_;
    UniqueFd server_;
    QSocketNotifier* serverNotifier_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace tw
