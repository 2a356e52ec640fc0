/*
 * Tests parse_delimited, which splits text into records of fields on a given separator and returns
 * an error result when a quoted field is never closed. Each record carries its fields and the line
 * it starts on.
 */
#include <gtest/gtest.h>

#include "core/delimited_text.h"

namespace pw {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers so the table test can compare plain rows of fields.
Rows fields(const std::vector<DelimitedRecord>& records) {
  Rows out;
  for (const auto& r : records) out.push_back(r.fields);
  return out;
}

TEST(DelimitedText, ReadsQuotingAndLineBreaksAsSpreadsheetsWriteThem) {
  struct Case {
    const char* name;
    std::string text;
    char separator;
    Rows expected;
  };
  // A quote opens a quoted field only at the field's start, and a blank line yields a record with
  // one empty field.
  const Case cases[] = {
      {"plain, no final newline", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
      {"CRLF and a final newline", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
      {"lone CR ends a record", "a\rb\r", ',', {{"a"}, {"b"}}},
      {"quoted separator, newline and doubled quote", "\"x,y\",\"two\nlines\",\"say \"\"hi\"\"\"\n", ',',
       {{"x,y", "two\nlines", "say \"hi\""}}},
      {"empty fields kept", ",a,,\n", ',', {{"", "a", "", ""}}},
      {"blank line in the middle is a record", "a\n\nb\n", ',', {{"a"}, {""}, {"b"}}},
      {"semicolon separated, comma inside", "R1;10k, 1%;RC0603\n", ';', {{"R1", "10k, 1%", "RC0603"}}},
      {"tab separated", "R1\tRC0603FR-0710KL\n", '\t', {{"R1", "RC0603FR-0710KL"}}},
      {"a quote inside an unquoted field is a character", "12\" rule,x\n", ',', {{"12\" rule", "x"}}},
      {"text after a closing quote joins the field", "\"ab\"cd,e\n", ',', {{"abcd", "e"}}},
      {"empty quoted field", "\"\",x\n", ',', {{"", "x"}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_delimited(c.text, c.separator);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message();
    EXPECT_EQ(fields(*parsed), c.expected) << c.name;
  }
}

TEST(DelimitedText, RecordsKnowTheLineTheyStartOn) {
  auto parsed = parse_delimited("h1,h2\n\"multi\nline\",x\r\nlast,y\n", ',');
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].line, 1u);
  EXPECT_EQ((*parsed)[1].line, 2u);
  EXPECT_EQ((*parsed)[2].line, 4u);
}

TEST(DelimitedText, AnUnclosedQuoteIsAnErrorNamingItsLine) {
  auto parsed = parse_delimited("a,b\nc,\"open\nd,e\n", ',');
  ASSERT_FALSE(parsed);
  // The error names the line where the quote opened, not the end of the text.
  EXPECT_EQ(parsed.error().message(), "a quoted field opened on line 2 is never closed");
}

}  // namespace
}  // namespace pw
