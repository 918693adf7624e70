// The desktop client's command line.
#include <gtest/gtest.h>

#include "app/app_loop.h"

namespace vormel {
namespace {

// Tests the command line parser through this one helper: flags that must land in AppOptions, bad
// input that must be refused with an exact message, and the help text. On success the tests read
// the filled options; on failure they compare the error string, which reaches the user and so is
// checked word for word.
bool parse(std::vector<std::string> args, AppOptions& o, std::string& error) {
  return parseOptions(args, o, error);
}

// The text values all differ, so one stored under another flag's field fails its check. The
// numbers 401.5 and 16.5 are exact in binary, which lets them be compared with plain equality.
TEST(AppOptions, EveryFlagLandsInItsField) {
  AppOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--headless", "--size", "2400x1080", "--dpi", "401.5", "--web-host", "http://127.0.0.1:9",
                     "--probe-port", "8482.7", "--data-dir", "d", "--seed", "7", "--step-ms", "16.5", "--script", "s",
                     "--quit-after-ms", "0", "--screenshot", "p.png", "--log", "l", "--trace", "t", "--atlas", "a",
                     "--prompts", "--audio-out", "w.wav", "--record", "r.vrec", "--replay", "q.vrec"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.prompts);
  EXPECT_EQ(o.width, 2400);
  EXPECT_EQ(o.height, 1080);
  EXPECT_TRUE(o.size_given);
  EXPECT_EQ(o.dpi, 401.5);
  EXPECT_EQ(o.web_host, "http://127.0.0.1:9");
  // The port was given as 8482.7; the fraction is dropped, not rounded up.
  EXPECT_EQ(o.probe_port, 8482);
  EXPECT_EQ(o.data_dir, "d");
  EXPECT_EQ(o.seed, 7u);
  EXPECT_TRUE(o.has_seed);
  EXPECT_EQ(o.step_ms, 16.5);
  EXPECT_EQ(o.script, "s");
  // Zero is a real setting here, distinct from the default of -1 checked below.
  EXPECT_EQ(o.quit_after_ms, 0);
  EXPECT_EQ(o.screenshot, "p.png");
  EXPECT_EQ(o.log, "l");
  EXPECT_EQ(o.trace, "t");
  EXPECT_EQ(o.atlas, "a");
  EXPECT_EQ(o.audio_out, "w.wav");
  EXPECT_EQ(o.record, "r.vrec");
  EXPECT_EQ(o.replay, "q.vrec");

  // Defaults stay until a flag says otherwise; the last of a repeated flag wins.
  AppOptions d;
  ASSERT_TRUE(parse({"--seed", "3", "--seed", "1e30"}, d, error));
  EXPECT_EQ(d.seed, ~0ull);  // beyond the integers: the largest seed, not an undefined conversion
  EXPECT_EQ(d.width, 1280);
  // size_given separates a size asked for from the default, which the width alone can't show.
  EXPECT_FALSE(d.size_given);
  EXPECT_EQ(d.quit_after_ms, -1);
}

TEST(AppOptions, BadFlagsSayWhatIsWrong) {
  // Each row is one way to fail. 15x720 has the right shape but is still refused, 5ms has text
  // after the number, nan is not accepted as a number, and 65536 is one past the highest port. A
  // dpi of 0 is refused, while --quit-after-ms takes 0 and refuses only what lies below it.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown flag --bogus"},
      {{"--headless", "--log"}, "--log needs a value"},
      {{"--size", "15x720"}, "--size needs WxH, got 15x720"},
      {{"--size", "big"}, "--size needs WxH, got big"},
      {{"--dpi", "nan"}, "--dpi needs a number, got nan"},
      {{"--step-ms", "5ms"}, "--step-ms needs a number, got 5ms"},
      {{"--dpi", "0"}, "--dpi needs a number above 0, got 0"},
      {{"--probe-port", "65536"}, "--probe-port needs a number from 1 to 65535, got 65536"},
      {{"--seed", "-1"}, "--seed needs a number of 0 or more, got -1"},
      {{"--quit-after-ms", "-0.5"}, "--quit-after-ms needs a number of 0 or more, got -0.5"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a message left by the row before can't satisfy the check.
    AppOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// --help: the usage, one line for each row of the parser's own table.
TEST(AppOptions, HelpListsEveryFlag) {
  AppOptions o;
  std::string error;
  // Asking for help counts as a successful parse, so a caller has to look at the help field.
  ASSERT_TRUE(parse({"--help"}, o, error)) << error;
  EXPECT_TRUE(o.help);
  AppOptions h;
  ASSERT_TRUE(parse({"-h"}, h, error));
  EXPECT_TRUE(h.help);
  const std::string u = usageText();
  // The newline and two spaces tie the match to the start of a row, and the space after it to the
  // whole flag with its placeholder; a mention inside another row's description doesn't count.
  for (const char* flag : {"--headless", "--size WxH", "--dpi N", "--web-host URL", "--probe-port N", "--data-dir DIR",
                           "--seed N", "--step-ms MS", "--script FILE", "--quit-after-ms MS", "--screenshot FILE",
                           "--log FILE", "--trace FILE", "--atlas FILE", "--prompts", "--audio-out FILE",
                           "--record FILE", "--replay FILE", "--help"})
    EXPECT_NE(u.find(std::string("\n  ") + flag + " "), std::string::npos) << flag << "\n" << u;
}

}  // namespace
}  // namespace vormel
