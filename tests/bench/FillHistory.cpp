/*
 * Builds history databases for the benchmarks: FillHistory creates a new database and fills it
 * with random distinct pages in one open transaction, committed every 100,000 rows, and returns
 * the seconds the filling took. Its URL path segments and titles come from a fixed list mixing
 * Latin and Cyrillic words, each converted with tw::cp. NumberList parses comma-separated counts.
 */
#include "bench/FillHistory.h"

#include "history/DatabaseCreator.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "ingest/CacheScan.h"
#include "ingest/UrlCrc.h"
#include "platform/CodePage.h"

#include <chrono>
#include <ctime>
#include <random>
#include <stdexcept>
#include <unordered_set>

namespace tw::bench {

const std::vector<std::string>& HistoryWords()
{
    // A static local, built on the first call and shared after that.
    static const std::vector<std::string> words = {"news", "weather", "london", "rates", "forum", "thread", "article",
        "history", "city", "books", "review", "prices", "flats", "recipe", "train", "match", "results", "author",
        "catalogue", "help", "Новости", "погода", "Москве", "области", "курс", "рубля", "форум", "статья", "история",
        "города", "лучшие", "книги", "обзор", "цены", "квартиры", "рецепт", "пирога", "расписание", "поездов", "итоги",
        "интервью", "автором", "каталог", "товаров", "справка", "sport", "music", "film", "garden", "travel", "health",
        "science", "market", "school", "футбол", "музыка", "кино", "сад", "путешествия", "здоровье", "наука", "рынок",
        "школа", "Tracewood"};
    return words;
}

// Fills a new database with `count` rows of distinct pages: titles of three
// to eight words, one row in ten without a title, dates over half a year.
double FillHistory(const std::filesystem::path& data, long count, long& titled)
{
    tw::CreateHistoryDatabase(tw::fromFsPath(data));
    tw::HistoryDatabase database;
    if (!database.OpenHistoryDatabase(tw::fromFsPath(data)))
        throw std::runtime_error("cannot open the database in " + data.string());
    const std::vector<std::string>& words = HistoryWords();
    // A fixed seed gives the same URLs and titles on every run; the dates still move with the
    // current time.
    std::mt19937 random(20240501);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    std::unordered_set<int32_t> keys;
    std::time_t now = std::time(nullptr);
    titled = 0;
    auto start = std::chrono::steady_clock::now();
    {
        database.EnsureTransaction();
        // Stops at count distinct CRCs rather than count iterations, because a URL whose CRC is
        // already taken is skipped while i still advances; a count of zero or less inserts
        // nothing.
        for (long i = 0; static_cast<long>(keys.size()) < count; ++i) {
            std::string url = "http://site" + std::to_string(pick(500)) + ".example/"
                + tw::cp(words[pick(words.size())]) + "/" + std::to_string(i) + ".html";
            int32_t crc = tw::UrlCrc(url);
            if (!keys.insert(crc).second)
                continue;
            std::string title;
            // pick(10) is 0 one time in ten on average, and that row gets no title.
            if (pick(10) != 0) {
                // n = 3 + pick(6) gives 3 to 8 words.
                for (size_t w = 0, n = 3 + pick(6); w < n; ++w)
                    title += (w ? " " : "") + tw::cp(words[pick(words.size())]);
            }
            // Dates fall up to 180 days before now.
            std::string dt = tw::FormatFileTime(now - static_cast<std::time_t>(pick(180 * 86400)));
            database.InsertRecord(
                crc, dt, tw::ComposeItem(url, title, dt), static_cast<int>(url.size()), 0, title.empty() ? 0 : 1);
            titled += title.empty() ? 0 : 1;
            // keys.size() grows by one per inserted row, so each multiple of 100,000 triggers
            // exactly one commit.
            if (keys.size() % 100000 == 0)
                database.CommitHistory();
        }
        database.CommitHistory();
    }
    // Times only the inserts and commits, not the creation or opening of the database.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<long> NumberList(const std::string& text)
{
    std::vector<long> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        // With no comma left, comma - start is huge and substr takes the rest, so "100,2000" gives
        // {100, 2000}; an empty piece, as after a trailing comma, makes std::stol throw.
        numbers.push_back(std::stol(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return numbers;
}

}  // namespace tw::bench
