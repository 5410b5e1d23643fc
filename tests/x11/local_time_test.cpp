// The x11 package's localtime(): the C library's conversion, with the zone
// read again only when it may have changed. These run in an executable that
// links it in place of the library's, and hold it against gmtime_r shifted by
// each zone's known offset. The zones are POSIX TZ strings, so no zone
// database is needed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

namespace {

// 2026-07-15 12:00:00 UTC (summer in the north) and 2026-01-15 12:00:00 UTC.
const time_t kSummer = 1784116800;
const time_t kWinter = 1768478400;

struct ZoneCase {
    const char* tz;
    time_t when;
    long offsetSeconds;  // local minus UTC
    int isDst;
};

// Taken in this order, each row right after the one before: a zone kept from
// the previous row would give that row's offset instead.
// clang-format off
const ZoneCase kZoneCases[] = {
    // A whole-hour zone east of Greenwich.
    {"JST-9", kSummer, 9 * 3600, 0},
    // UTC itself, right after: the day and hour change back.
    {"UTC0", kSummer, 0, 0},
    // Minutes in the offset.
    {"NPT-5:45", kWinter, 5 * 3600 + 45 * 60, 0},
    // West of Greenwich: the date goes back a day for an early UTC time.
    {"HST10", kWinter - 11 * 3600, -10 * 3600, 0},
    // Daylight saving by the zone's rule: summer, then winter in the same zone.
    {"EST5EDT,M3.2.0,M11.1.0", kSummer, -4 * 3600, 1},
    {"EST5EDT,M3.2.0,M11.1.0", kWinter, -5 * 3600, 0},
};
// clang-format on

// The local fields of `when` in a zone `offsetSeconds` east of UTC.
struct tm Shifted(time_t when, long offsetSeconds) {
    time_t shifted = when + offsetSeconds;
    struct tm fields;
    gmtime_r(&shifted, &fields);
    return fields;
}

void ExpectFields(const struct tm& expected, const struct tm* actual, const std::string& where) {
    ASSERT_NE(actual, nullptr) << where;
    EXPECT_EQ(actual->tm_year, expected.tm_year) << where;
    EXPECT_EQ(actual->tm_mon, expected.tm_mon) << where;
    EXPECT_EQ(actual->tm_mday, expected.tm_mday) << where;
    EXPECT_EQ(actual->tm_hour, expected.tm_hour) << where;
    EXPECT_EQ(actual->tm_min, expected.tm_min) << where;
    EXPECT_EQ(actual->tm_sec, expected.tm_sec) << where;
    EXPECT_EQ(actual->tm_wday, expected.tm_wday) << where;
    EXPECT_EQ(actual->tm_yday, expected.tm_yday) << where;
}

// Puts TZ back as the test found it.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_) savedTz_ = tz;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string savedTz_;
};

TEST_F(LocalTimeTest, EachZoneIsTheOneTzNamesAtTheTimeOfTheCall) {
    for (const ZoneCase& row : kZoneCases) {
        setenv("TZ", row.tz, 1);
        const struct tm* local = localtime(&row.when);
        std::string where = std::string(row.tz) + " at " + std::to_string(row.when);
        ExpectFields(Shifted(row.when, row.offsetSeconds), local, where);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->tm_isdst, row.isDst) << where;
    }
}

// With TZ gone the system's zone applies again at once, not the zone TZ
// named last. The system's own offset comes first (TZ unset, nothing read
// yet or read long ago), then a zone that differs from it.
TEST_F(LocalTimeTest, RemovingTzBringsBackTheSystemZoneAtOnce) {
    unsetenv("TZ");
    const struct tm* first = localtime(&kSummer);
    ASSERT_NE(first, nullptr);
    struct tm system = *first;
    long systemOffset = first->tm_gmtoff;
    const char* other = systemOffset == 9 * 3600 ? "NPT-5:45" : "JST-9";
    setenv("TZ", other, 1);
    const struct tm* shifted = localtime(&kSummer);
    ASSERT_NE(shifted, nullptr);
    EXPECT_NE(shifted->tm_gmtoff, systemOffset) << other;
    unsetenv("TZ");
    ExpectFields(system, localtime(&kSummer), "TZ removed");
}

// As the C library's: one result that every call overwrites, and no result
// for no time.
TEST_F(LocalTimeTest, OneStaticResultAndNoneForANullTime) {
    setenv("TZ", "UTC0", 1);
    const struct tm* summer = localtime(&kSummer);
    const struct tm* winter = localtime(&kWinter);
    EXPECT_EQ(summer, winter);
    ASSERT_NE(winter, nullptr);
    EXPECT_EQ(winter->tm_mon, 0);
    EXPECT_EQ(localtime(nullptr), nullptr);
}

}  // namespace
