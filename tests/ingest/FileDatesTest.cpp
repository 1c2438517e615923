// A scan decides "newer" by numbers where it used to compare texts; every
// answer must stay the one the texts give.
#include "ingest/CacheScan.h"
#include "ingest/FileDates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

// Runs the test body in another time zone and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(FileDatesTest, DateTextKeyTakesOnlyTheStoredForm)
{
    struct Case {
        const char* text;
        std::optional<int64_t> key;
    } cases[] = {
        {"2024.05.12 10:11:12", 20240512101112},
        {"0001.01.01 00:00:00", 10101000000},
        {"9999.12.31 23:59:59", 99991231235959},
        {"", std::nullopt},
        {"2024.05.12 10:11:1", std::nullopt},   // short
        {"2024-05-12 10:11:12", std::nullopt},  // other separators
        {"2024.05.12T10:11:12", std::nullopt},
        {"2024.05.1a 10:11:12", std::nullopt},
        {"+024.05.12 10:11:12", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTextKey(c.text), c.key) << c.text;
}

// Around offset changes (daylight saving, a half-hour one, a zone that
// changed its standard offset, leap seconds) and across the years: the
// number equals the text FormatFileTime writes, second for second.
TEST(FileDatesTest, LocalTimeKeysMatchTheFormattedTextInEveryZone)
{
    const std::vector<std::time_t> around = {
        1711846800,  // 2024-03-31 01:00 UTC: Europe's spring change
        1729990800,  // 2024-10-27 01:00 UTC: Europe's autumn change
        1301180400,  // 2011-03-27: Moscow's last summer time
        1414274400,  // 2014-10-26: Moscow back to +3
        1712415600,  // 2024-04-06/07: Lord Howe's half hour
        1483228800,  // 2017-01-01: after a leap second
        0, 86399, -1, -86400 * 365LL * 30, 253402300799 /* 9999-12-31 */, 253402300800,
    };
    for (const char* zone : {"UTC", "Europe/Moscow", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Asia/Kolkata", "right/Europe/Berlin"}) {
        TimeZone tz(zone);
        LocalTimeKeys keys;
        std::vector<std::time_t> times;
        for (std::time_t centre : around)
            for (std::time_t t = centre - 7200; t <= centre + 7200; t += 277)
                times.push_back(t);
        // In order, then jumping between the years, as the files of a
        // folder do: hours the keys met before come back.
        std::vector<std::time_t> jumping;
        for (size_t i = 0; i < times.size(); ++i)
            jumping.push_back(times[i * 37 % times.size()]);
        times.insert(times.end(), jumping.begin(), jumping.end());
        for (std::time_t t : times) {
            std::optional<int64_t> expected = DateTextKey(FormatFileTime(t));
            EXPECT_EQ(keys.key(t), expected) << zone << " at " << t;
            EXPECT_EQ(FileIsNewer(t, FormatFileTime(t - 1), keys), FormatFileTime(t) > FormatFileTime(t - 1))
                << zone << " at " << t;
        }
    }
}

TEST(FileDatesTest, FileIsNewerAnswersAsTheTextComparison)
{
    TimeZone tz("Europe/Moscow");
    LocalTimeKeys keys;
    const std::time_t t = 1700000000;
    const std::string own = FormatFileTime(t);
    for (const std::string& stored : {own, FormatFileTime(t - 1), FormatFileTime(t + 1), std::string(),
                                      std::string("garbage"), std::string("2023.11.14"), own + " ",
                                      std::string("9999.99.99 99:99:99"), std::string("0000.00.00 00:00:00")})
        EXPECT_EQ(FileIsNewer(t, stored, keys), own > stored) << '"' << stored << '"';
}

}  // namespace
}  // namespace tw
