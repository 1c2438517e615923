/*
 * Tests the confirmation window and the ways the program asks through it. First the window is
 * shown without blocking and answered with QTest keys and clicks. Next, WindowConfirmations is
 * installed with SetConfirmations and answered from timers inside the modal loop that
 * AskConfirmation runs. Last, a ScriptedConfirmations asker checks the callers' rule of asking
 * only while a kind's flag is clear. SetConfirmations sets what AskConfirmation and
 * AskConfirmationNoMore use, so each test that installs an asker ends with
 * SetConfirmations(nullptr) to keep it out of the tests after it.
 */
#include "lang/Confirmation.h"
#include "lang/ui/TConfirm.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/ScriptedConfirmations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tw {
namespace {

using test::Cp;

// The real window, shown without blocking, answered with the keyboard.
class ConfirmWindow : public ::testing::Test {
protected:
    // prepare comes before show. The ASSERT waits until the window is exposed, so the key clicks
    // that follow reach it. A tick of nullopt hides the check box and false shows it unticked.
    void showWith(const std::string& message, std::optional<bool> tick)
    {
        confirm.prepare(message, tick);
        confirm.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirm));
    }
    // Keys go to the widget with focus, and to the window itself when no widget has focus.
    QWidget* focused() { return QApplication::focusWidget() ? QApplication::focusWidget() : &confirm; }

    TConfirm confirm;
};

TEST_F(ConfirmWindow, DesignedTexts)
{
    EXPECT_EQ(confirm.windowTitle(), QString::fromUtf8("Внимание!"));
    EXPECT_EQ(confirm.cbNoConfirmation->text(), QString::fromUtf8("Больше не спрашивать в текущем сеансе"));
    EXPECT_EQ(confirm.Button1->text(), QString::fromUtf8("Да"));
    EXPECT_EQ(confirm.Button2->text(), QString::fromUtf8("Нет"));
    EXPECT_TRUE(confirm.Button1->isDefault());
    // The window opens at its designed size.
    EXPECT_EQ(confirm.size(), QSize(TConfirm::kDesignedWidth, TConfirm::kDesignedHeight));
}

TEST_F(ConfirmWindow, KeysAnswer)
{
    struct Case {
        const char* what;
        Qt::Key key;
        bool tickFirst;  // move the focus to the check box and tick it
        bool answer;
    };
    const Case cases[] = {
        {"Enter", Qt::Key_Return, false, true},
        {"keypad Enter", Qt::Key_Enter, false, true},
        {"Esc", Qt::Key_Escape, false, false},
        {"Enter from the check box", Qt::Key_Return, true, true},
        {"Esc from the check box", Qt::Key_Escape, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is prepared and shown again for each case, so no answer or tick carries over
        // from the case before.
        showWith(Cp("Удалить?"), false);
        if (c.tickFirst) {
            confirm.cbNoConfirmation->setFocus();
            // Space on the focused check box ticks it.
            QTest::keyClick(confirm.cbNoConfirmation, Qt::Key_Space);
            ASSERT_TRUE(confirm.noMoreTicked());
        }
        QTest::keyClick(focused(), c.key);
        EXPECT_FALSE(confirm.isVisible());
        EXPECT_EQ(confirm.answer(), c.answer);
        // The tick stays as it was whatever the answer, so the window only reports it, and the
        // callers decide what a tick means.
        EXPECT_EQ(confirm.noMoreTicked(), c.tickFirst);
    }
}

TEST_F(ConfirmWindow, EachShowingStartsWithNo)
{
    // An earlier yes does not carry into the next showing, and closing the window without a button
    // also reads as no.
    showWith("first", std::nullopt);
    QTest::mouseClick(confirm.Button1, Qt::LeftButton);
    ASSERT_TRUE(confirm.answer());
    showWith("second", std::nullopt);
    EXPECT_FALSE(confirm.answer());
    confirm.close();
    EXPECT_FALSE(confirm.answer()) << "closed another way";
}

TEST_F(ConfirmWindow, CheckBoxOnlyForQuestionsThatCanBeSilenced)
{
    showWith("plain", std::nullopt);
    EXPECT_FALSE(confirm.cbNoConfirmation->isVisible());
    confirm.close();
    showWith("silenceable", false);
    EXPECT_TRUE(confirm.cbNoConfirmation->isVisible());
    EXPECT_FALSE(confirm.cbNoConfirmation->isChecked());
    confirm.close();
}

TEST_F(ConfirmWindow, TickAndNo)
{
    showWith("delete?", false);
    QTest::mouseClick(confirm.cbNoConfirmation, Qt::LeftButton);
    QTest::mouseClick(confirm.Button2, Qt::LeftButton);
    EXPECT_FALSE(confirm.answer());
    EXPECT_TRUE(confirm.noMoreTicked());
}

TEST_F(ConfirmWindow, MessageWithLineBreaksShowsOnSeveralLines)
{
    showWith("first line", std::nullopt);
    // The height of one line, for comparison once the message has three lines.
    int oneLine = confirm.pMessage->sizeHint().height();
    confirm.prepare("first line\r\nsecond line\r\nthird line", std::nullopt);
    EXPECT_EQ(confirm.pMessage->text().split('\n').size(), 3);
    // The label must grow by more than one extra line, which a single line holding all the text
    // would not do.
    EXPECT_GT(confirm.pMessage->sizeHint().height(), oneLine + confirm.fontMetrics().height());
    confirm.close();
}

// Through the modal loop, as the program asks: keys reach the window while
// it waits.
TEST(WindowConfirmations, AskAndAnswerThroughTheModalLoop)
{
    TConfirm window;
    SetConfirmations(std::make_unique<WindowConfirmations>(&window));
    // Each timer uses the window as its context, so it is dropped when the window goes. The 0 ms
    // timer fires inside the modal loop that AskConfirmation starts, and it sends its keys only
    // once the window is exposed.
    auto answerWith = [&](std::function<void()> keys) {
        QTimer::singleShot(0, &window, [&window, keys] {
            if (QTest::qWaitForWindowExposed(&window))
                keys();
        });
        QTimer::singleShot(10000, &window, [&window] { window.reject(); });  // never wait for ever
    };

    answerWith([&] { QTest::keyClick(&window, Qt::Key_Return); });
    EXPECT_TRUE(AskConfirmation("clear?"));

    bool noMore = false;
    answerWith([&] {
        QTest::mouseClick(window.cbNoConfirmation, Qt::LeftButton);
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskConfirmationNoMore("delete?", noMore));
    EXPECT_FALSE(noMore) << "a tick with Esc (no) silences nothing";

    answerWith([&] {
        window.Button2->setFocus();
        QTest::keyClick(window.Button2, Qt::Key_Return);
    });
    EXPECT_FALSE(AskConfirmation("clear?")) << "Enter on the focused \"Нет\" answers no";
    SetConfirmations(nullptr);
}

TEST(WindowConfirmations, GoneWindowAnswersNo)
{
    // The window is deleted before the question is asked; asking then answers no rather than using
    // it.
    auto* window = new TConfirm;
    WindowConfirmations asker(window);
    delete window;
    EXPECT_FALSE(asker.ask("q", std::nullopt).yes);
}

// The callers' rule: ask only while the kind's flag is clear.
struct Deleter {
    bool historyNoAsk = false;
    bool cacheNoAsk = false;
    int deletedFromHistory = 0;
    int deletedFromCache = 0;
    void deleteFromHistory()
    {
        if (historyNoAsk || AskConfirmationNoMore("history?", historyNoAsk))
            ++deletedFromHistory;
    }
    void deleteFromCache()
    {
        if (cacheNoAsk || AskConfirmationNoMore("cache?", cacheNoAsk))
            ++deletedFromCache;
    }
};

// A tick silences the kind only together with "Да"; with "Нет" the next
// deletion of that kind asks again instead of going ahead.
TEST(AskConfirmation, TickSilencesTheKindOnlyWithYes)
{
    auto& script = test::ScriptedConfirmations::Install();
    Deleter d;
    // Each pair is read here as (answer, tick): the first question is declined with the box
    // ticked, the second accepted with it ticked, and the third, for the cache, declined.
    script.answers = {{false, true}, {true, true}, {false, false}};
    d.deleteFromHistory();
    EXPECT_EQ(d.deletedFromHistory, 0) << "declined";
    EXPECT_FALSE(d.historyNoAsk) << "a tick with no is not remembered";
    d.deleteFromHistory();
    EXPECT_EQ(d.deletedFromHistory, 1) << "asked again, answered yes";
    EXPECT_TRUE(d.historyNoAsk);
    d.deleteFromHistory();
    EXPECT_EQ(d.deletedFromHistory, 2) << "no question the next time";
    d.deleteFromCache();
    EXPECT_EQ(d.deletedFromCache, 0) << "the other kind still asks";
    // The third history deletion asked nothing, so only three questions were put.
    EXPECT_EQ(script.questions, (std::vector<std::string>{"history?", "history?", "cache?"}));
    SetConfirmations(nullptr);
}

TEST(AskConfirmation, YesThenNo)
{
    auto& script = test::ScriptedConfirmations::Install();
    script.answers = {{true, false}, {false, false}};
    EXPECT_TRUE(AskConfirmation("first"));
    EXPECT_FALSE(AskConfirmation("second"));
    // Plain AskConfirmation never offers the check box.
    EXPECT_EQ(script.offeredNoMore, (std::vector<bool>{false, false}));
    SetConfirmations(nullptr);
}

TEST(AskConfirmation, WithoutAWindowTheAnswerIsNo)
{
    // With no asker installed, both calls answer no and leave the flag alone.
    SetConfirmations(nullptr);
    bool noMore = false;
    EXPECT_FALSE(AskConfirmation("q"));
    EXPECT_FALSE(AskConfirmationNoMore("q", noMore));
    EXPECT_FALSE(noMore);
}

}  // namespace
}  // namespace tw
