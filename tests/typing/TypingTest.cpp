// Typing in the filter box of a window over a million rows: no keystroke
// waits for a query, and the grid ends on what the statement gives for the
// whole text. Slow (the rows are written first), so a program of its own.
#include "app/TMain.h"
#include "history/HistoryQuery.h"
#include "history/ui/HistoryModel.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/WindowFixture.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;
using test::Cp;

constexpr int kRows = 1000000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One row in a thousand is the page looked for; the others share its first
// letters, so every keystroke before the last ones matches many rows.
std::string titleOf(int i)
{
    if (i % 1000 == 0)
        return Cp("Погода в Москве");
    switch (i % 5) {
    case 1:
        return Cp("погода в Питере");
    case 2:
        return Cp("погоня ") + std::to_string(i);
    case 3:
        return Cp("пора домой");
    default:
        return "news " + std::to_string(i);
    }
}

// A second apart from 1 January 2025 on: no two rows tie in the order, so
// the first and last rows of a result are the same by any method.
std::string dtOf(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "2025.01.%02d %02d:%02d:%02d", 1 + i / 86400, i / 3600 % 24, i / 60 % 60,
                  i % 60);
    return text;
}

class TypingTest : public test::WindowFixture {};

TEST_F(TypingTest, TenQuickKeysOverAMillionRowsEndOnTheStatementsResult)
{
    auto started = Clock::now();
    test::FillRows(data, kRows, titleOf, dtOf);
    double fillMs = msSince(started);
    auto window = std::make_unique<TMain>();
    window->show();
    ASSERT_TRUE(window->query());
    ASSERT_EQ(window->query()->rows().size(), static_cast<size_t>(kRows));
    double openMs = msSince(started) - fillMs;

    // Every key is handled as the event loop would, then the next comes at
    // once: the longest of these is the longest the window stalls.
    QLineEdit* box = test::Child<QComboBox>(*window, "eFilter")->lineEdit();
    box->setFocus();
    QCoreApplication::processEvents();  // the window's first paint is not typing
    const QString text = QString::fromUtf8("погода в м");
    std::vector<double> keyMs;
    Clock::time_point lastKey;
    for (QChar letter : text) {
        lastKey = Clock::now();
        test::TypeText(box, QString(letter).toUtf8().constData());
        QCoreApplication::processEvents();
        keyMs.push_back(msSince(lastKey));
    }
    ASSERT_TRUE(test::WaitForTypedFilter(*window, 120000));
    double lastKeyToGridMs = msSince(lastKey);

    HistoryQuery& shown = *window->query();
    HistoryQuery statement(window->database());
    statement.method = HistoryQuery::Method::Statement;
    statement.startDate = shown.startDate;
    statement.stopDate = shown.stopDate;
    auto statementStarted = Clock::now();
    ASSERT_TRUE(statement.ApplyFilter(fromQt(text)));
    double statementMs = msSince(statementStarted);
    EXPECT_EQ(statement.rows().size(), static_cast<size_t>(kRows / 1000));
    EXPECT_EQ(shown.rows().size(), statement.rows().size());
    EXPECT_EQ(window->historyModel()->rowCount(), static_cast<int>(statement.rows().size()));
    EXPECT_EQ(shown.FirstRowCrc, statement.FirstRowCrc);
    EXPECT_EQ(shown.LastRowCrc, statement.LastRowCrc);
    EXPECT_EQ(box->text(), text);

    std::vector<double> sorted = keyMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("fill %.0f ms, open %.0f ms; per keystroke: median %.1f ms, longest stall %.1f ms; "
                "last keystroke to grid %.0f ms; statement %.0f ms\n",
                fillMs, openMs, sorted[sorted.size() / 2], sorted.back(), lastKeyToGridMs, statementMs);
    RecordProperty("longest_stall_ms", static_cast<int>(sorted.back()));
    RecordProperty("last_key_to_grid_ms", static_cast<int>(lastKeyToGridMs));
}

}  // namespace
}  // namespace tw
