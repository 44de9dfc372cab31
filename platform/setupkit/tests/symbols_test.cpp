// The toolkit's symbol table and its lists.
#include "platform/setupkit/symbols.h"

#include <gtest/gtest.h>

namespace {

// Tests the symbol table through its public calls: cutting values to a buffer, the text form of
// lists, and the forced write failure. Every test starts from an empty table, since the table is
// shared by the whole process.
class Symbols : public ::testing::Test {
 protected:
  void SetUp() override { zel::setupkit::ResetSymbols(); }
  // ResetSymbols clears values but not the forced failure, so it has to be lifted here or it would
  // reach later tests.
  void TearDown() override { zel::setupkit::FailSymbolWrites(""); }
};

TEST_F(Symbols, ValuesAreCutToTheBufferAndReportTheirLength) {
  ASSERT_TRUE(FSetSymbolValue("Name", "abcdef"));
  char buffer[4];
  // Four bytes hold three characters and the NUL, yet the full length 6 is reported.
  EXPECT_EQ(CbGetSymbolValue("Name", buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(CbGetSymbolValue("Missing", buffer, sizeof buffer), 0u);
  // A missing symbol still writes the NUL, so the earlier abc does not linger in the buffer.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(CbGetSymbolValue("name", buffer, sizeof buffer), 0u);  // names are exact
  EXPECT_FALSE(FSetSymbolValue("", "x"));
  EXPECT_FALSE(FSetSymbolValue(nullptr, "x"));
  ASSERT_TRUE(FRemoveSymbol("Name"));
  EXPECT_FALSE(zel::setupkit::SymbolExists("Name"));
}

TEST_F(Symbols, ListsKeepItemsWithQuotesAndCommas) {
  ASSERT_TRUE(FSetSymbolValue("L", ""));
  EXPECT_EQ(UsGetListLength("L"), 0);
  for (const char* item : {"one", "say \"hi\"", "a,b", ""}) ASSERT_TRUE(FAddListItem("L", item));
  // Quotes are doubled, the comma in a,b stays within its item, and the empty last item is kept as
  // "".
  EXPECT_EQ(zel::setupkit::SymbolValue("L"), R"({"one","say ""hi""","a,b",""})");
  EXPECT_EQ(UsGetListLength("L"), 4);
  char buffer[32];
  // Numbers 5 and 0 lie outside the four items and read as empty, just like the real empty item 4.
  struct Case {
    USHORT n;
    const char* item;
  } cases[] = {{1, "one"}, {2, "say \"hi\""}, {3, "a,b"}, {4, ""}, {5, ""}, {0, ""}};
  for (const auto& c : cases) {
    CbGetListItem("L", c.n, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.item) << c.n;
  }
  ASSERT_TRUE(FReplaceListItem("L", 1, "first"));
  CbGetListItem("L", 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "first");
  EXPECT_FALSE(FReplaceListItem("L", 9, "x"));
  // A plain value is a list of one item.
  FSetSymbolValue("P", "plain");
  EXPECT_EQ(UsGetListLength("P"), 1);
}

TEST_F(Symbols, AWriteFaultFailsOnlyThatSymbol) {
  zel::setupkit::FailSymbolWrites("DLGEVENT");
  EXPECT_FALSE(FSetSymbolValue("DLGEVENT", "OK"));
  EXPECT_FALSE(FAddListItem("DLGEVENT", "OK"));
  EXPECT_TRUE(FSetSymbolValue("Other", "OK"));
}

}  // namespace
