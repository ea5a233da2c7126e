// The bottom services: window texts, the message pump hook.
#include <gtest/gtest.h>

#include "services/MessagePump.h"
#include "services/mForm.h"
#include "tests/support/ScriptedServices.h"

namespace {

using quelm::test::ScriptedRandom;

// Each of the eight scripted draws picks one character in turn, so the list fixes the whole title;
// the draw 0.0 gives index 0 ("a").
TEST(MakeRandomTitle, PositionsRoundHalvesToEven) {
  // 0.125 * 60 = 7.5 -> 8 ("i"); 0.375 * 60 = 22.5 -> 22 ("w"); 0.99999 -> 60 ("9").
  ScriptedRandom r({0.0, 0.125, 0.375, 0.99999, 0.5, 0.05, 0.9, 0.45});
  EXPECT_EQ(mForm::MakeRandomTitle(r), "aiw9Ed3B");
}

// Many unscripted titles are drawn, so an 'H' at any position has a good chance of showing up.
TEST(MakeRandomTitle, EightCharactersNeverH) {
  for (int i = 0; i < 2000; ++i) {
    const std::string t = mForm::MakeRandomTitle();
    ASSERT_EQ(t.size(), 8u);
    ASSERT_EQ(t.find('H'), std::string::npos) << t;
  }
}

TEST(FormatCountText, Kinds) {
  EXPECT_EQ(mForm::FormatCountText(1, "scanned"), ": 1 File");
  EXPECT_EQ(mForm::FormatCountText(7, "detected"), ": 7 Files");
  EXPECT_EQ(mForm::FormatCountText(0, "Scanned"), ": No File Scanned!");
  EXPECT_EQ(mForm::FormatCountText(0, "INACCESSIBLE"), ": No File Inaccessible!");
  EXPECT_EQ(mForm::FormatCountText(0, "detected"), ": No File Detected!");
}

TEST(PumpMessages, RunsOncePerOddNumber) {
  int pumps = 0;
  // The hook is global and holds the local counter by reference, so it is cleared before the test
  // returns.
  services::SetMessagePump([&] { ++pumps; });
  services::PumpMessages(1);
  EXPECT_EQ(pumps, 1);
  // 1 to 50000 holds 25000 odd numbers (1, 3, ... 49999), so the hook runs 25000 more times, and 0
  // adds none.
  services::PumpMessages(50000);
  EXPECT_EQ(pumps, 1 + 25000);
  services::PumpMessages(0);
  EXPECT_EQ(pumps, 25001);
  services::SetMessagePump(nullptr);
  services::PumpMessages(10);
  EXPECT_EQ(pumps, 25001);
}

}  // namespace
