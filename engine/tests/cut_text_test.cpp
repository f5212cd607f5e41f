// The test kit's long texts in failure messages: cut to a few bytes with their length, and
// compared naming where they first differ.
#include "testkit/cut_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bytes.h"

namespace gw::cut_text_test {
namespace {

// Checks the testkit helpers that keep failure messages readable: cut_text quotes and shortens one
// value, while same_text, same_texts and same_bytes return an AssertionResult whose message is
// read back here. Million-byte inputs with size limits show that a mismatch never prints whole
// values.
TEST(CutText, ShortTextsWholeLongOnesCutWithTheirLength) {
  EXPECT_EQ(testkit::cut_text("E1M1 Dusk 3:07"), "\"E1M1 Dusk 3:07\"");
  // Quotes and backslashes gain a backslash; the two UTF-8 bytes of one accented letter and the
  // newline each become a two-digit hex escape.
  EXPECT_EQ(testkit::cut_text("\"\\\xC3\xA9\n"), "\"\\\"\\\\\\xC3\\xA9\\x0A\"");
  const std::string title = std::string(4000, 'a') + std::string(96, 'z');
  // The limit of 8 is split 6 from the head and 2 from the tail; 4000 + 96 gives the 4096
  // reported.
  EXPECT_EQ(testkit::cut_text(title, 8), "\"aaaaaa\" ... \"zz\" (4096 bytes)");
  EXPECT_LT(testkit::cut_text(std::string(1'000'000, 'x')).size(), 100u);
}

TEST(CutText, FailuresNameTheFirstDifferenceAndStayShort) {
  const std::string line(1'000'000, 'x');
  std::string other = line;
  other[500'000] = 'y';
  EXPECT_TRUE(testkit::same_text(line, line));
  const testing::AssertionResult texts = testkit::same_text(line, other);
  EXPECT_FALSE(texts);
  EXPECT_NE(std::string(texts.message()).find("differ from byte 500000 on"), std::string::npos)
      << texts.message();
  EXPECT_NE(std::string(texts.message()).find("(1000000 bytes)"), std::string::npos);
  EXPECT_LT(std::string(texts.message()).size(), 1000u);

  // The entry lacking a counterpart is the million-byte one, so the message must stay short for it
  // too.
  const std::vector<std::string> lines = {"a", line};
  const std::vector<std::string> shorter = {"a"};
  EXPECT_TRUE(testkit::same_texts(lines, lines));
  const testing::AssertionResult lists = testkit::same_texts(lines, shorter);
  EXPECT_FALSE(lists);
  EXPECT_LT(std::string(lists.message()).size(), 1000u) << lists.message();
  EXPECT_NE(std::string(lists.message()).find("2 texts against 1"), std::string::npos)
      << lists.message();

  const Bytes bytes(100'000, 7);
  Bytes changed = bytes;
  changed[40'000] = 9;
  EXPECT_TRUE(testkit::same_bytes(bytes, bytes));
  // The actual value goes first and the expected second, hence 0x09 against 0x07.
  const testing::AssertionResult differ = testkit::same_bytes(changed, bytes);
  EXPECT_FALSE(differ);
  EXPECT_EQ(std::string(differ.message()),
            "100000 bytes against 100000 expected; byte 40000 is 0x09, expected 0x07");
}

}  // namespace
}  // namespace gw::cut_text_test
