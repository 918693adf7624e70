// What a server publishes in the registry and how a web host reads it back: anything may sit under the
// prefix, so every read is checked.
#include <gtest/gtest.h>

#include <string>

#include "registry.h"

using namespace vormel::srv;

TEST(Registry, EntryRoundTripsAndHostileValuesAreRefused) {
  RegistryEntry e{"127.0.0.7", 8481, 3, 75, 250, 1000, 12, 1, 2.5};
  RegistryEntry back;
  ASSERT_TRUE(decodeEntry(encodeEntry(e), back));
  EXPECT_EQ(back.ip, "127.0.0.7");
  EXPECT_EQ(back.port, 8481);
  EXPECT_EQ(back.cluster, 3);
  EXPECT_EQ(back.weight, 75);
  EXPECT_EQ(back.players, 250);
  EXPECT_EQ(back.ticks_late, 12);
  EXPECT_DOUBLE_EQ(back.tick_ms, 2.5);
  for (const char* bad : {"", "127.0.0.7 8481", "127.0.0.7 8481 0 5 0 0 0 0 nan", "127.0.0.7 99999 0 5 0 0 0 0 1",
                          "127.0.0.256 8481 0 5 0 0 0 0 1", "evil.example 8481 0 5 0 0 0 0 1", "1.2.3 8481 0 5 0 0 0 0 1",
                          "127.0.0.7 8481 300 5 0 0 0 0 1", "127.0.0.7 8481 0 -5 0 0 0 0 1", "127.0.0.7 8481 0 5 0 0 0 0 inf"})
    EXPECT_FALSE(decodeEntry(bad, back)) << bad;
  EXPECT_FALSE(decodeEntry(std::string(300, '1'), back));
}

TEST(Registry, Base64AndTheStringsOfAnAnswer) {
  for (const char* s : {"", "a", "ab", "abc", "/vormel/servers/", "\xff\x00\x01"})
    EXPECT_EQ(unbase64(base64(s)), s) << s;
  EXPECT_EQ(base64("/vormel/servers/"), "L3Zvcm1lbC9zZXJ2ZXJzLw==");
  EXPECT_EQ(unbase64("YWJj!!!"), "abc");  // stops at a byte outside the alphabet
  std::string answer = R"({"header":{"revision":"9"},"kvs":[{"key":"a2V5","value":"dmFs"},{"key":"azI=","value":"djI="}],"count":"2"})";
  EXPECT_EQ(jsonStrings(answer, "value"), (std::vector<std::string>{"dmFs", "djI="}));
  EXPECT_EQ(jsonStrings(answer, "value", 1).size(), 1u);
  EXPECT_TRUE(jsonStrings(R"({"value":"unterminated)", "value").empty());
}
