#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryQuery.h"
#include "history/LikePattern.h"
#include "platform/CodePage.h"
#include "support/Fixtures.h"
#include "support/IndexComparison.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <random>

namespace tw {
namespace {

using test::Cp;

class HistoryIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ScriptedDialogs::Install();
        dir = test::MakeTempDir("data");
        test::MakeDatabase(dir);
        ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    }
    void reopen()
    {
        db.CloseHistoryDatabase();
        ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    }

    std::filesystem::path dir;
    HistoryDatabase db;
};

TEST(LikePatternTest, MatchesAsTheEngineDoes)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"", "", true},
                                           {"", "a", false},
                                           {"%", "", true},
                                           {"%%", "anything", true},
                                           {"A_C", "ABC", true},
                                           {"A_C", "AC", false},
                                           {"%B%", "ABC", true},
                                           {"A%C", "AC", true},
                                           {"A%C", "ABBC", true},
                                           {"A%C", "ABCD", false},
                                           {"%AB%AB%", "AB", false},
                                           {"%AB%AB%", "ABAB", true},
                                           {"%A_%_B%", "XAYZB", true},
                                           {"%A_%_B%", "AXB", false},
                                           {"AB", "AB ", false},
                                           {"AB ", "AB", false},
                                           {"%AB %", "AB", false},
                                           {"_", "", false}}) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(LikePattern(c.pattern).matches(c.text), c.matches);
    }
}

// The tables the index works with are what the item column keeps of each
// byte and what upper() makes of it.
TEST_F(HistoryIndexTest, ColumnBytesAreTheEnginesForEveryByte)
{
    std::string item;
    for (int c = 1; c < 256; ++c)
        item += static_cast<char>(c);
    db.InsertRecord(1, "2026.01.01 00:00:00", item, 10, 0, 1);
    fb::Statement s(db.attachment(), db.transaction(), "select item, upper(item) from tracewood where crc = 1");
    s.execute();
    ASSERT_TRUE(s.fetch());
    std::string kept(s.textView(0)), upper(s.textView(1));
    ASSERT_EQ(kept.size(), item.size());
    ASSERT_EQ(upper.size(), item.size());
    ColumnBytes table = db.ReadColumnBytes();
    int changed = 0;
    for (int c = 1; c < 256; ++c) {
        auto keptByte = static_cast<unsigned char>(kept[c - 1]);
        EXPECT_EQ(keptByte, table.kept[c]) << "byte " << c;
        EXPECT_EQ(static_cast<unsigned char>(upper[c - 1]), table.upper[keptByte]) << "byte " << c;
        changed += table.upper[keptByte] != c;
    }
    EXPECT_EQ(table.upper[static_cast<unsigned char>(Cp("я")[0])], static_cast<unsigned char>(Cp("Я")[0]));
    EXPECT_EQ(table.upper['q'], 'Q');
    EXPECT_GE(changed, 66) << "every Latin and Cyrillic small letter";
}

// Random histories and random queries: the index answers as the statement.
class RandomHistory {
public:
    explicit RandomHistory(uint32_t seed) : random_(seed) {}

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    // Text from a small alphabet: Latin and Cyrillic in both cases, digits,
    // dots, blanks, the wildcards themselves, and now and then any byte.
    std::string text(size_t maxLength)
    {
        static const std::string alphabet =
            "abcXYZ019.:/ _%" + Cp("абвЖЗЮяЁё") + "\xb3\xb2\x83\x81\x98\xff\xdf";
        std::string out;
        for (size_t i = 0, n = pick(maxLength + 1); i < n; ++i)
            out += chance(5) ? static_cast<char>(1 + pick(255)) : alphabet[pick(alphabet.size())];
        return out;
    }

    std::string day() { return "2026.03.0" + std::to_string(1 + pick(4)); }

    // Mostly proper dates; some cut short or ending in blanks or control
    // bytes, where comparing and ordering text of unequal length matters.
    std::string dt()
    {
        static const std::vector<std::string> times = {"00:00:00", "12:30:00", "23:59:59", "23:59:58", "07:00:01"};
        std::string text = day() + " " + times[pick(times.size())];
        if (chance(15))
            text = text.substr(0, 8 + pick(11)) + tiny(2);
        return text.substr(0, 19);
    }

    // Short texts of blanks, control bytes and two letters: many tie or
    // differ only in trailing blanks.
    std::string tiny(size_t maxLength)
    {
        static const std::string alphabet = "ab \x01\x1f!";
        std::string out;
        for (size_t i = 0, n = pick(maxLength + 1); i < n; ++i)
            out += alphabet[pick(alphabet.size())];
        return out;
    }

    // A few rows share their dt, their item or even their crc.
    void fill(HistoryDatabase& db, size_t rows)
    {
        std::vector<std::string> items;
        for (size_t i = 0; i < rows; ++i) {
            std::string when = chance(10) && i ? lastDt_ : dt();
            std::string url = "http://" + text(12);
            std::string item = chance(8) && !items.empty() ? items[pick(items.size())]
                               : chance(10)                 ? tiny(4)
                                                            : url + text(20) + (chance(85) ? when : text(3));
            if (chance(5))
                item += std::string(1 + pick(2), ' ');
            items.push_back(item);
            int32_t crc = chance(3) ? static_cast<int32_t>(pick(4)) : static_cast<int32_t>(random_());
            db.InsertRecord(crc, when, item, static_cast<int>(url.size()), static_cast<int>(pick(2)), chance(90) ? 1 : 0);
            if (chance(30))
                db.SetMarkTrue(crc);
            lastDt_ = when;
        }
    }

    // What the filter box makes of a text, or a pattern written directly.
    std::string pattern()
    {
        switch (pick(6)) {
        case 0:
            return HistoryQuery::patternFor(text(4));
        case 1:
            return HistoryQuery::patternFor(day().substr(0, 4 + pick(7)));
        case 2:
            return "";
        case 3:
            return HistoryQuery::patternFor(text(60));
        case 4:
            return upperCase(text(3)) + "%" + upperCase(text(2)) + (chance(50) ? "%" : "");
        default:
            return "%" + upperCase(text(2)) + "_" + upperCase(text(2)) + "%";
        }
    }

    void configure(HistoryQuery& query)
    {
        query.FilterPattern = pattern();
        query.SortKey = chance(50) ? "url" : "dt";
        query.SortAscending = chance(50);
        query.markMode = static_cast<MarkMode>(pick(3));
        query.startDate = QDate(2026, 3, 1).addDays(static_cast<int>(pick(6)) - 1);
        query.stopDate = QDate(2026, 3, 1).addDays(static_cast<int>(pick(6)) - 1);
    }

private:
    std::mt19937 random_;
    std::string lastDt_;
};

TEST_F(HistoryIndexTest, AnswersEveryRandomQueryAsTheStatement)
{
    constexpr int kHistories = 30, kQueries = 80;
    for (int history = 0; history < kHistories; ++history) {
        RandomHistory random(1000 + history);
        db.DeleteAllRecords();
        random.fill(db, 20 + random.pick(200));
        db.CommitHistory();
        if (history % 3 == 0)
            reopen();  // a freshly loaded index as well as a journalled one
        for (int q = 0; q < kQueries; ++q) {
            HistoryQuery state(db);
            random.configure(state);
            std::string difference = test::DifferenceFromStatement(db, [&](HistoryQuery& query) {
                query.FilterPattern = state.FilterPattern;
                query.SortKey = state.SortKey;
                query.SortAscending = state.SortAscending;
                query.markMode = state.markMode;
                query.startDate = state.startDate;
                query.stopDate = state.stopDate;
            });
            ASSERT_EQ(difference, "") << "history " << history << ", query " << q << ": pattern \""
                                      << CodePage::current().toUtf8(state.FilterPattern) << "\", " << state.SortKey
                                      << (state.SortAscending ? " asc" : " desc") << ", marks "
                                      << static_cast<int>(state.markMode) << ", "
                                      << state.startDate.toString().toStdString() << " to "
                                      << state.stopDate.toString().toStdString();
        }
    }
}

// Typing: each keystroke starts a search that supersedes the one before;
// only the newest result is shown, and it is the synchronous one.
TEST_F(HistoryIndexTest, NewerSearchSupersedesTheRunningOne)
{
    RandomHistory random(7);
    random.fill(db, 300);
    db.CommitHistory();
    HistoryQuery query(db);
    query.startDate = QDate(2026, 1, 1);
    query.stopDate = QDate(2026, 12, 31);
    query.RunHistoryQuery();

    std::atomic<int> ready{0};
    uint64_t first = query.startApplyFilter("a", [&](uint64_t) { ++ready; });
    uint64_t second = query.startApplyFilter("ab", [&](uint64_t) { ++ready; });
    ASSERT_GT(second, first);
    query.waitForSearch(second);
    EXPECT_FALSE(query.finishApplyFilter(first)) << "a superseded result is never shown";
    ASSERT_TRUE(query.finishApplyFilter(second));
    EXPECT_FALSE(query.finishApplyFilter(second)) << "handed out once";
    EXPECT_GE(ready.load(), 1);
    std::vector<int32_t> shown;
    for (size_t row = 0; row < query.rows().size(); ++row)
        shown.push_back(query.rows().crc(row));

    HistoryQuery direct(db);
    direct.startDate = query.startDate;
    direct.stopDate = query.stopDate;
    direct.RunHistoryQuery();
    direct.ApplyFilter("ab");
    std::vector<int32_t> expected;
    for (size_t row = 0; row < direct.rows().size(); ++row)
        expected.push_back(direct.rows().crc(row));
    EXPECT_EQ(shown, expected);
}

// A result that is ready but not yet shown is dropped by whatever comes
// after it: a synchronous run (Enter, a date, the order), a cancel, closing.
TEST_F(HistoryIndexTest, ReadyResultIsNeverShownAfterWhatSupersedesIt)
{
    RandomHistory random(9);
    random.fill(db, 300);
    db.CommitHistory();
    struct Case {
        const char* what;
        std::function<void(HistoryQuery&)> supersede;
    };
    const Case cases[] = {
        {"a synchronous run", [](HistoryQuery& q) { q.ApplyFilter("b"); }},
        {"a re-run keeping the row", [](HistoryQuery& q) { q.RequeryKeepingRow(); }},
        {"a cancel", [](HistoryQuery& q) { q.cancelSearch(); }},
        {"closing", [](HistoryQuery& q) { q.close(); }},
    };
    for (const Case& c : cases) {
        HistoryQuery query(db);
        query.startDate = QDate(2026, 1, 1);
        query.stopDate = QDate(2026, 12, 31);
        query.RunHistoryQuery();
        int resets = 0;
        query.onReset = [&] { ++resets; };
        uint64_t generation = query.startApplyFilter("a");
        EXPECT_EQ(query.pendingSearch(), generation);
        query.waitForSearch(generation);
        c.supersede(query);
        int resetsBefore = resets;
        EXPECT_EQ(query.pendingSearch(), 0u) << c.what;
        EXPECT_FALSE(query.finishApplyFilter(generation)) << c.what;
        EXPECT_EQ(resets, resetsBefore) << c.what << ": nothing more is shown";
    }
}

// Generations are never reused, so a late answer of a closed query's search
// is refused by the query that replaced it.
TEST_F(HistoryIndexTest, GenerationsOfTwoQueriesNeverMeet)
{
    RandomHistory random(10);
    random.fill(db, 50);
    db.CommitHistory();
    HistoryQuery older(db), newer(db);
    for (HistoryQuery* q : {&older, &newer}) {
        q->startDate = QDate(2026, 1, 1);
        q->stopDate = QDate(2026, 12, 31);
    }
    uint64_t old = older.startApplyFilter("a");
    uint64_t current = newer.startApplyFilter("a");
    EXPECT_NE(old, current);
    newer.waitForSearch(current);
    EXPECT_FALSE(newer.finishApplyFilter(old));
    EXPECT_TRUE(newer.finishApplyFilter(current));
}

TEST_F(HistoryIndexTest, CancelledSearchGivesNoResult)
{
    RandomHistory random(8);
    random.fill(db, 50);
    std::atomic<bool> cancel{true};
    HistoryFilter filter;
    filter.startDt = "2026.01.01 00:00:00";
    filter.stopDt = "2026.12.31 23:59:59";
    EXPECT_FALSE(db.historyIndex()->select(filter, &cancel));
    cancel = false;
    EXPECT_TRUE(db.historyIndex()->select(filter, &cancel));
}

std::vector<int32_t> crcsOf(const HistoryQuery& query)
{
    std::vector<int32_t> crcs;
    for (size_t row = 0; row < query.rows().size(); ++row)
        crcs.push_back(query.rows().crc(row));
    return crcs;
}

// The rows the statement gives for the filter text, as a multiset of crcs.
std::vector<int32_t> statementCrcs(HistoryDatabase& db, const HistoryQuery& like, const std::string& filterText)
{
    HistoryQuery statement(db);
    statement.method = HistoryQuery::Method::Statement;
    statement.startDate = like.startDate;
    statement.stopDate = like.stopDate;
    statement.FilterPattern = HistoryQuery::patternFor(filterText);
    statement.RunHistoryQuery();
    std::vector<int32_t> crcs = crcsOf(statement);
    std::sort(crcs.begin(), crcs.end());
    return crcs;
}

// At start the grid shows the newest rows by the statement while the index
// loads beside it; a keystroke meanwhile waits for the index and is then
// answered with the rows the statement gives, writes made during the load
// included; the first rows give way to the whole result.
TEST_F(HistoryIndexTest, TypingWhileTheIndexLoadsIsAnsweredOnceItIsThere)
{
    RandomHistory random(11);
    random.fill(db, 400);
    db.CommitHistory();
    reopen();
    HistoryQuery query(db);
    query.startDate = QDate(2026, 1, 1);
    query.stopDate = QDate(2026, 12, 31);
    query.showFirstRows(25);
    ASSERT_EQ(query.rows().size(), 25u);
    EXPECT_TRUE(query.showsFirstRowsOnly());

    std::atomic<bool> loaded{false};
    ASSERT_TRUE(db.startIndexLoad([&] { loaded = true; }));
    EXPECT_FALSE(db.startIndexLoad({})) << "one load at a time";
    // Written while the load reads its snapshot: one committed, one not.
    db.InsertRecord(900001, "2026.03.02 10:00:00", "http://typed.example/aaa" + Cp("Ёж") + "2026.03.02 10:00:00", 24, 0, 1);
    db.CommitHistory();
    db.InsertRecord(900002, "2026.03.03 10:00:00", "http://typed.example/bab2026.03.03 10:00:00", 24, 0, 1);

    std::atomic<uint64_t> ready{0};
    uint64_t held = query.startApplyFilter("a", [&](uint64_t generation) { ready = generation; });
    EXPECT_NE(held, 0u);
    EXPECT_EQ(query.pendingSearch(), held) << "the keystroke is pending, not lost";
    ASSERT_TRUE(test::WaitUntil([&] { return loaded.load(); }));
    EXPECT_EQ(ready.load(), 0u) << "nothing is answered before the index is taken";

    ASSERT_TRUE(db.finishIndexLoad());
    query.indexReady();
    ASSERT_TRUE(test::WaitUntil([&] { return ready.load() != 0; }));
    ASSERT_TRUE(query.finishApplyFilter(ready));
    EXPECT_EQ(query.pendingSearch(), 0u);
    std::vector<int32_t> typed = crcsOf(query);
    std::sort(typed.begin(), typed.end());
    EXPECT_EQ(typed, statementCrcs(db, query, "a"));
    EXPECT_TRUE(std::binary_search(typed.begin(), typed.end(), 900001));
    EXPECT_TRUE(std::binary_search(typed.begin(), typed.end(), 900002));
    EXPECT_FALSE(query.showsFirstRowsOnly());
}

// Without typing, the index's arrival replaces the first rows by the whole
// result and keeps the current row.
TEST_F(HistoryIndexTest, FirstRowsGiveWayToTheWholeResultKeepingTheCurrentRow)
{
    RandomHistory random(12);
    random.fill(db, 300);
    db.CommitHistory();
    reopen();
    HistoryQuery query(db);
    query.startDate = QDate(2026, 1, 1);
    query.stopDate = QDate(2026, 12, 31);
    query.showFirstRows(30);
    query.setCurrentRow(7);
    int32_t current = query.currentCrc();
    ASSERT_TRUE(db.startIndexLoad({}));
    ASSERT_TRUE(db.finishIndexLoad());
    bool replacing = false;
    query.onAboutToReset = [&] { replacing = query.replacingFirstRows(); };
    query.indexReady();
    EXPECT_TRUE(replacing) << "the grid learns that it keeps its view";
    EXPECT_EQ(query.currentCrc(), current);
    std::vector<int32_t> all = crcsOf(query);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, statementCrcs(db, query, ""));
    EXPECT_EQ(test::DifferenceFromStatement(db, [&](HistoryQuery& q) {
                  q.startDate = query.startDate;
                  q.stopDate = query.stopDate;
              }),
              "");
}

// Closing while the index loads stops the load; the next opening loads
// afresh and answers as the statement.
TEST_F(HistoryIndexTest, ClosingDuringTheLoadStopsIt)
{
    RandomHistory random(13);
    random.fill(db, 200);
    db.CommitHistory();
    ASSERT_TRUE(db.startIndexLoad({}));
    reopen();
    EXPECT_FALSE(db.indexLoading());
    EXPECT_EQ(test::DifferenceFromStatement(db, [](HistoryQuery& q) {
                  q.startDate = QDate(2026, 1, 1);
                  q.stopDate = QDate(2026, 12, 31);
              }),
              "");
}

// Writes undone by a rollback never reach the index, whether the index had
// already taken them or not.
TEST_F(HistoryIndexTest, RolledBackWritesLeaveTheIndex)
{
    struct Case {
        const char* what;
        bool askIndexBeforeRollback;
    };
    for (const Case& c : {Case{"journalled only", false}, Case{"already in the index", true}}) {
        SCOPED_TRACE(c.what);
        db.DeleteAllRecords();
        RandomHistory random(14);
        random.fill(db, 60);
        db.CommitHistory();
        std::shared_ptr<const HistoryIndex> index = db.historyIndex();
        HistoryTable::Row live = 0;
        while (index->table().removed(live))
            ++live;
        int32_t deleted = index->table().crc(live);
        db.InsertRecord(800001, "2026.03.02 10:00:00", "http://undone.example/2026.03.02 10:00:00", 21, 0, 1);
        db.DeleteRecordByCrc(deleted);
        if (c.askIndexBeforeRollback)
            db.historyIndex();
        db.RollbackHistory();
        db.CommitHistory();
        EXPECT_EQ(test::DifferenceFromStatement(db, [](HistoryQuery& q) {
                      q.startDate = QDate(2026, 1, 1);
                      q.stopDate = QDate(2026, 12, 31);
                  }),
                  "");
    }
}

// A scan compares the files against every row's date. The index gives them
// only while it holds every write (a journal waiting for it, or dropped by a
// rollback, sends the scan to the statement), and then gives the statement's.
TEST_F(HistoryIndexTest, StoredDatesComeFromTheIndexOnlyWhileItHoldsEveryWrite)
{
    RandomHistory random(23);
    random.fill(db, 80);
    db.CommitHistory();
    auto datesOf = [&](bool& fromIndex) {
        std::vector<std::pair<int32_t, std::string>> dates;
        fromIndex = db.ForEachStoredDate(
            [&](int32_t crc, std::string_view dt) { dates.emplace_back(crc, std::string(dt)); });
        std::sort(dates.begin(), dates.end());
        return dates;
    };
    auto statementDates = [&] {
        auto lock = db.lock();
        fb::Statement s(db.attachment(), db.transaction(), "select crc, dt from tracewood");
        s.execute();
        std::vector<std::pair<int32_t, std::string>> dates;
        while (s.fetch())
            dates.emplace_back(static_cast<int32_t>(s.asInt(0)), s.asText(1));
        s.close();
        std::sort(dates.begin(), dates.end());
        return dates;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool fromIndex;
    };
    int32_t replaced = 0;
    const Step steps[] = {
        {"no index", [] {}, false},
        {"the index loaded", [&] { db.LoadHistoryIndex(); }, true},
        {"a row replaced and one added, journalled",
         [&] {
             replaced = db.historyIndex()->table().crc(0);
             db.DeleteRecordByCrc(replaced);
             db.InsertRecord(replaced, "2026.05.05 05:05:05", "http://again.example/2026.05.05 05:05:05", 20, 0, 1);
             db.InsertRecord(700001, "2026.06.06 06:06:06", "http://new.example/2026.06.06 06:06:06", 18, 0, 1);
         },
         false},
        {"the journal applied, not yet committed", [&] { db.ApplyJournalToIndex(); }, true},
        {"committed", [&] { db.CommitHistory(); }, true},
        {"a row removed, applied, then rolled back",
         [&] {
             db.DeleteRecordByCrc(700001);
             db.ApplyJournalToIndex();
             db.RollbackHistory();
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        bool fromIndex = false;
        EXPECT_EQ(datesOf(fromIndex), statementDates());
        EXPECT_EQ(fromIndex, step.fromIndex);
    }
}

// ------------------------------------------------------- the index's snapshot

// Loads the index as the window does; true when it came from the snapshot.
bool loadBesideTheWindow(HistoryDatabase& db)
{
    EXPECT_TRUE(db.startIndexLoad({}));
    EXPECT_TRUE(db.finishIndexLoad());
    return db.indexFromSnapshot();
}

// A few random queries, each answered by the index as by the statement.
std::string differenceOfRandomQueries(HistoryDatabase& db, uint32_t seed)
{
    RandomHistory random(seed);
    for (int q = 0; q < 12; ++q) {
        HistoryQuery state(db);
        random.configure(state);
        std::string difference = test::DifferenceFromStatement(db, [&](HistoryQuery& query) {
            query.FilterPattern = state.FilterPattern;
            query.SortKey = q % 2 ? "url" : "dt";
            query.SortAscending = state.SortAscending;
            query.markMode = state.markMode;
            query.startDate = QDate(2026, 1, 1);
            query.stopDate = QDate(2026, 12, 31);
        });
        if (!difference.empty())
            return "query " + std::to_string(q) + ": " + difference;
    }
    return "";
}

void flipByte(const std::filesystem::path& file, uint64_t at)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x20));
}

class HistoryIndexSnapshotTest : public HistoryIndexTest {
protected:
    void SetUp() override
    {
        HistoryIndexTest::SetUp();
        RandomHistory random(21);
        random.fill(db, 300);
        db.CommitHistory();
        reopen();
        // The first load reads the rows and writes the snapshot; the item
        // order is made, so that the file holds both orders.
        ASSERT_FALSE(loadBesideTheWindow(db));
        ASSERT_EQ(differenceOfRandomQueries(db, 1), "");
        snapshot = db.snapshotPath();
        ASSERT_TRUE(std::filesystem::exists(snapshot));
    }
    // Writes through a second opening of the database, as `tracewood-cli`
    // would from cron while the window is closed.
    void writeElsewhere(const std::function<void(HistoryDatabase&)>& write)
    {
        db.CloseHistoryDatabase();
        HistoryDatabase other;
        ASSERT_TRUE(other.OpenHistoryDatabase(dir.string()));
        write(other);
        other.CloseHistoryDatabase();
        ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    }

    std::filesystem::path snapshot;
};

// Unchanged history: the next start takes the snapshot, and it answers as
// the statement. Changes this program makes are kept in it at closing,
// also to an index whose items were mapped from the file.
TEST_F(HistoryIndexSnapshotTest, UsedWhileTheHistoryIsUnchangedAndKeptUpToDateAtClosing)
{
    reopen();
    ASSERT_TRUE(loadBesideTheWindow(db));
    EXPECT_EQ(differenceOfRandomQueries(db, 2), "");

    RandomHistory more(22);
    more.fill(db, 150);
    db.SetMarkTrue(db.historyIndex()->table().crc(3));
    db.DeleteRecordByCrc(db.historyIndex()->table().crc(5));
    db.CommitHistory();
    EXPECT_EQ(differenceOfRandomQueries(db, 3), "");
    reopen();
    ASSERT_TRUE(loadBesideTheWindow(db)) << "rewritten at closing";
    EXPECT_EQ(differenceOfRandomQueries(db, 4), "");
}

// Whatever spoils the snapshot, the load reads the rows instead, answers as
// the statement, and writes a sound snapshot for the next start.
TEST_F(HistoryIndexSnapshotTest, StaleForeignTruncatedOrDamagedSnapshotIsRebuilt)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"a row inserted by another opening",
         [&] {
             writeElsewhere([](HistoryDatabase& other) {
                 other.InsertRecord(700001, "2026.03.02 11:00:00", "http://cron.example/a2026.03.02 11:00:00", 21, 0, 1);
             });
         }},
        {"a mark set by another opening", [&] { writeElsewhere([](HistoryDatabase& other) { other.ClearAllMarks(); }); }},
        {"a title changed by another opening",
         [&] {
             writeElsewhere([](HistoryDatabase& other) {
                 HistoryRecord record = other.ListAllRecords().at(0);
                 record.item = "http://retitled.example/new title" + record.dt;
                 other.UpdateRecordTitle(record);
             });
         }},
        {"an older copy of the database, then written as often",
         [&] {
             db.CloseHistoryDatabase();
             std::filesystem::path file = dir / HistoryDatabase::kFileName, copy = dir / "older.gdb";
             std::filesystem::copy_file(file, copy);
             ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
             ASSERT_TRUE(loadBesideTheWindow(db));
             db.DeleteRecordByCrc(db.ListAllRecords().at(0).crc);
             db.CloseHistoryDatabase();  // the snapshot follows this change
             std::filesystem::rename(copy, file);
             ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
             writeElsewhere([](HistoryDatabase& other) { other.DeleteRecordByCrc(other.ListAllRecords().at(1).crc); });
         }},
        {"another database's snapshot",
         [&] {
             std::filesystem::path otherDir = test::MakeTempDir("other");
             test::MakeDatabase(otherDir);
             HistoryDatabase other;
             ASSERT_TRUE(other.OpenHistoryDatabase(otherDir.string()));
             RandomHistory random(21);  // the very same rows
             random.fill(other, 300);
             other.CommitHistory();
             ASSERT_FALSE(loadBesideTheWindow(other));
             std::filesystem::path foreign = other.snapshotPath();
             other.CloseHistoryDatabase();
             std::filesystem::copy_file(foreign, snapshot, std::filesystem::copy_options::overwrite_existing);
         }},
        {"cut short", [&] { std::filesystem::resize_file(snapshot, std::filesystem::file_size(snapshot) - 4096); }},
        {"cut to nothing", [&] { std::filesystem::resize_file(snapshot, 0); }},
        {"a byte of an item changed", [&] { flipByte(snapshot, 2 * 65536 + 17); }},
        {"a byte of the header changed", [&] { flipByte(snapshot, 9); }},
        {"a byte of the last order changed",
         [&] { flipByte(snapshot, std::filesystem::file_size(snapshot) - 65536 + 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reopen();
        c.spoil();
        EXPECT_FALSE(loadBesideTheWindow(db));
        EXPECT_EQ(differenceOfRandomQueries(db, 5), "");
        reopen();
        EXPECT_TRUE(loadBesideTheWindow(db)) << "written anew";
        EXPECT_EQ(differenceOfRandomQueries(db, 6), "");
    }
}

// Writes made while the index loads from the snapshot reach it.
TEST_F(HistoryIndexSnapshotTest, WritesDuringTheLoadFromTheSnapshotReachTheIndex)
{
    reopen();
    ASSERT_TRUE(db.startIndexLoad({}));
    db.InsertRecord(700002, "2026.03.04 09:00:00", "http://during.example/x2026.03.04 09:00:00", 22, 0, 1);
    db.CommitHistory();
    ASSERT_TRUE(db.finishIndexLoad());
    EXPECT_TRUE(db.indexFromSnapshot());
    EXPECT_EQ(db.historyIndex()->rowsOf(700002).size(), 1u);
    EXPECT_EQ(differenceOfRandomQueries(db, 7), "");
}

// The item texts of a snapshot are mapped; what is appended follows them,
// also past the address space first reserved.
TEST(ByteArenaTest, AppendsAfterAMappedFileAndCopiesKeepTheBytes)
{
    std::filesystem::path file = test::MakeTempDir("arena") / "bytes";
    std::string head(70000, 'h');
    std::ofstream(file, std::ios::binary) << head;
    int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ByteArena arena;
    ASSERT_TRUE(arena.mapFile(fd, 0, head.size()));
    ::close(fd);
    EXPECT_EQ(arena.mappedBytes(), head.size());
    std::string tail;
    for (int i = 0; tail.size() < (40u << 20); ++i)
        tail += std::to_string(i) + ",";
    arena.append(tail.substr(0, 5));
    arena.append(tail.substr(5));
    ASSERT_EQ(arena.size(), head.size() + tail.size());
    EXPECT_EQ(arena.view().substr(0, head.size()), head);
    EXPECT_EQ(arena.view().substr(head.size()), tail);
    ByteArena copy = arena;
    arena.resize(10);
    arena.shrinkToFit();
    EXPECT_EQ(arena.view(), head.substr(0, 10));
    EXPECT_EQ(copy.view().substr(head.size()), tail);
    std::ifstream in(file, std::ios::binary);
    std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, head) << "the file is never written";
}

}  // namespace
}  // namespace tw
