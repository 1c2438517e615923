/*
 * Checks that only one SingleInstance per settings file becomes primary, that a later object or
 * process forwards an activation request to it over a local socket, and that the socket's name and
 * file follow the settings path. In-process tests pair SingleInstance objects on the fixture's own
 * settings path. Cross-process tests start the probe helper, which prints "primary" once it serves
 * and "activated" when asked. Each test's fresh temporary folder gives it its own socket name, so
 * the tests cannot answer each other.
 */
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace tw {
namespace {

// Upper bound in milliseconds for every wait on a process, connection or signal; a passing test
// returns as soon as the awaited event arrives, so only failures pay the full time.
constexpr int kWaitMs = 10000;

// Path of the probe helper built next to the test binary; these tests run it in its instance mode.
QString probePath() { return QString::fromStdString((test::BinDir() / "tracewood-platform-probe").string()); }

// The settings path is only composed here, never written; SingleInstance derives its socket name
// from the path alone.
class SingleInstanceTest : public testing::Test {
protected:
    // Each test has its own settings file and so its own socket.
    std::filesystem::path settings = test::MakeTempDir("instance") / "registry.reg";

    // Starts the probe as the first copy and waits until it listens.
    void startPrimaryProbe(QProcess& probe)
    {
        // Passing the fixture's settings path makes the probe serve the same socket name that this
        // test's objects derive.
        probe.start(probePath(), {"instance", QString::fromStdString(settings.string())});
        ASSERT_TRUE(probe.waitForStarted(kWaitMs)) << probe.errorString().toStdString();
        // The probe prints nothing and exits 0 when another copy answered, so a missing first line
        // means it did not become primary.
        ASSERT_TRUE(probe.waitForReadyRead(kWaitMs));
        // The "primary" line comes only after the claim succeeded, so the server is listening
        // before the test goes on.
        ASSERT_EQ(probe.readLine().trimmed(), "primary");
    }
};

TEST_F(SingleInstanceTest, TheSecondObjectAsksTheFirst)
{
    // Both objects share one settings path and so one socket name; only the first to claim it may
    // become primary.
    SingleInstance first(settings), second(settings);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    ASSERT_TRUE(first.tryBecomePrimary());
    EXPECT_TRUE(first.isPrimary());
    // A second claim by the current primary must report true without disturbing its server.
    EXPECT_TRUE(first.tryBecomePrimary()) << "asking again changes nothing";

    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_FALSE(second.isPrimary());
    // The request reaches the first object through the event loop, which the spy runs while
    // waiting; checking the count at once would see zero.
    ASSERT_TRUE(activations.wait(kWaitMs));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceTest, TheSocketIsRemovedWhenThePrimaryEnds)
{
    // Held in a unique_ptr so the destructor can be run mid-test with reset.
    auto first = std::make_unique<SingleInstance>(settings);
    ASSERT_TRUE(first->tryBecomePrimary());
    QString socket = first->serverName();
    EXPECT_TRUE(QFileInfo::exists(socket));
    first.reset();
    // Destroying the primary must delete its socket file; otherwise the next claim would meet a
    // leftover file.
    EXPECT_FALSE(QFileInfo::exists(socket));

    SingleInstance next(settings);
    EXPECT_TRUE(next.tryBecomePrimary());
}

TEST_F(SingleInstanceTest, TheNameFollowsTheSettingsFile)
{
    QString name = SingleInstance::serverNameFor(settings);
    // Path spellings that resolve to the same file, here with a "." component, must give the same
    // name, while another file gives another name.
    EXPECT_EQ(SingleInstance::serverNameFor(settings.parent_path() / "." / "registry.reg"), name);
    EXPECT_NE(SingleInstance::serverNameFor(settings.parent_path() / "other.reg"), name);
    EXPECT_TRUE(name.startsWith(QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR")) + "/")) << name.toStdString();
    // A default-constructed object uses the name derived from Registry::defaultFile().
    EXPECT_EQ(SingleInstance().serverName(), SingleInstance::serverNameFor(Registry::defaultFile()));

    // Two settings files, two primaries.
    SingleInstance a(settings), b(settings.parent_path() / "other.reg");
    // Different settings files give different socket names, so both objects can be primary at
    // once.
    EXPECT_TRUE(a.tryBecomePrimary());
    EXPECT_TRUE(b.tryBecomePrimary());
}

TEST_F(SingleInstanceTest, ASecondProcessAsksTheFirstAndExitsZero)
{
    // No path is passed to the probe either, so both processes derive the name from
    // Registry::defaultFile().
    SingleInstance primary;  // the settings file of this test process, as the program uses
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    ASSERT_TRUE(primary.tryBecomePrimary());

    QProcess second;
    second.start(probePath(), {"instance"});
    // The second probe is expected to find this primary, send its request and exit 0 without
    // serving.
    ASSERT_TRUE(second.waitForFinished(kWaitMs)) << second.errorString().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // waitForFinished does not run this thread's event loop, so the request may still be pending;
    // the short-circuit accepts it either way.
    EXPECT_TRUE(activations.count() == 1 || activations.wait(kWaitMs));
}

TEST_F(SingleInstanceTest, ALiveFirstProcessIsNeverReplaced)
{
    QProcess first;
    // The probe is a live primary in another process, on the same settings path as this test.
    startPrimaryProbe(first);

    SingleInstance second(settings);
    // A live primary that answers must never be replaced; the failed claim sends it an activation
    // request instead.
    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_FALSE(second.isPrimary());
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    // Exit code 3 is what the probe returns after handling an activation; 4 would mean it timed
    // out.
    EXPECT_EQ(first.exitCode(), 3) << "the first process got the request";
    EXPECT_EQ(first.readAll().trimmed(), "activated");
}

TEST_F(SingleInstanceTest, TheSocketOfACrashedProcessIsTakenOver)
{
    QProcess crashed;
    startPrimaryProbe(crashed);
    // kill sends SIGKILL, so the probe gets no chance to remove its socket file.
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(kWaitMs));
    QString socket = SingleInstance::serverNameFor(settings);
    ASSERT_TRUE(QFileInfo::exists(socket)) << "a killed process leaves its socket behind";

    SingleInstance next(settings);
    // Nobody answers on the leftover socket, so the new object must take the name over rather than
    // fail.
    EXPECT_TRUE(next.tryBecomePrimary());
    EXPECT_TRUE(next.isPrimary());
    SingleInstance later(settings);
    // After the takeover the new primary answers, so a third object must again fail to claim.
    EXPECT_FALSE(later.tryBecomePrimary());
}

// Every copy leaves its lock file behind (the system lets go of the lock
// when the copy ends), so one that is there holds up nothing; the socket is
// the user's alone, also where the folder is shared.
TEST_F(SingleInstanceTest, ALeftLockFileHoldsNothingAndTheSocketIsTheUsersAlone)
{
    // The lock file sits beside the socket under the socket name plus ".lock"; stale contents are
    // written there before any claim.
    std::filesystem::path lock = (SingleInstance::serverNameFor(settings) + ".lock").toStdString();
    test::WriteFile(lock, "12345\ntracewood\n");
    QElapsedTimer started;
    started.start();
    SingleInstance first(settings);
    ASSERT_TRUE(first.tryBecomePrimary());
    // Under one second shows the claim did not wait for the leftover lock to clear.
    EXPECT_LT(started.elapsed(), 1000);
    struct stat socket {};
    ASSERT_EQ(::stat(first.serverName().toStdString().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    // No group or other permission bits, so only the owning user can connect.
    EXPECT_EQ(socket.st_mode & 077, 0u);
    std::string socketName = std::filesystem::path(first.serverName().toStdString()).filename().string();
    std::vector<std::string> left;
    // Gathers every entry named after the socket or starting with ".tw-", so any temporary name
    // left behind would show up as an extra entry.
    for (const auto& entry : std::filesystem::directory_iterator(lock.parent_path()))
        if (std::string name = entry.path().filename().string();
            name.rfind(socketName, 0) == 0 || name.rfind(".tw-", 0) == 0)
            left.push_back(name);
    // Sorted so the comparison does not depend on directory order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{socketName, socketName + ".lock"})) << "no name it was made under";
}

TEST_F(SingleInstanceTest, OnlyTheActivationRequestActivates)
{
    SingleInstance primary(settings);
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    ASSERT_TRUE(primary.tryBecomePrimary());

    QLocalSocket client;
    client.connectToServer(primary.serverName());
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
    // "hello" is a complete line with an unknown word; "activate" lacks its newline, so neither
    // may trigger anything yet.
    client.write("hello\nactivate");
    client.flush();
    // 300 ms is enough to show nothing arrived without slowing the test much.
    EXPECT_FALSE(activations.wait(300)) << "neither an unknown word nor an unfinished line";
    // The newline completes the pending "activate" line, which must now trigger exactly once.
    client.write("\n");
    client.flush();
    ASSERT_TRUE(activations.wait(kWaitMs));

    // A client that floods the primary is dropped.
    QLocalSocket flood;
    flood.connectToServer(primary.serverName());
    ASSERT_TRUE(flood.waitForConnected(kWaitMs));
    // 4096 bytes with no newline; the primary is expected to drop this client rather than buffer
    // the data without limit.
    flood.write(QByteArray(4096, 'x'));
    flood.flush();
    // The spy is created after the write but still in time, since the disconnection is only
    // processed while it waits.
    QSignalSpy dropped(&flood, &QLocalSocket::disconnected);
    EXPECT_TRUE(dropped.wait(kWaitMs));
    // The flood must not have produced a second activation.
    EXPECT_EQ(activations.count(), 1);
}

}  // namespace
}  // namespace tw
