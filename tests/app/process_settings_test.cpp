#include "app/process_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace {

// TZ as it was, put back when the test ends.
class KeptZone {
 public:
  KeptZone() {
    if (const char* tz = getenv("TZ")) old_ = tz;
  }
  ~KeptZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Noon of a summer day and of a winter day as local time, in seconds since the epoch.
std::pair<std::time_t, std::time_t> localNoons() {
  std::tm summer{};
  summer.tm_year = 2024 - 1900;
  summer.tm_mon = 6;
  summer.tm_mday = 15;
  summer.tm_hour = 12;
  summer.tm_isdst = -1;
  std::tm winter = summer;
  winter.tm_mon = 0;
  return {std::mktime(&summer), std::mktime(&winter)};
}

TEST(ProcessSettings, TheLocalZoneIsNamedWhenNoneIsSetAndConvertsAsBefore) {
  const KeptZone kept;
  unsetenv("TZ");
  tzset();
  const auto before = localNoons();
  applyProcessSettings();
  const char* tz = getenv("TZ");
  ASSERT_NE(tz, nullptr);
  EXPECT_STREQ(tz, ":/etc/localtime");
  tzset();
  EXPECT_EQ(localNoons(), before);
}

TEST(ProcessSettings, AZoneTheUserChoseStays) {
  const KeptZone kept;
  setenv("TZ", "Pacific/Auckland", 1);
  applyProcessSettings();
  EXPECT_STREQ(getenv("TZ"), "Pacific/Auckland");
}

}  // namespace
