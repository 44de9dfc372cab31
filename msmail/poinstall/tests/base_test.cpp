// Result codes, trace, memory manager and list.
#include <cstring>

#include "msmail/poinstall/list.h"
#include "msmail/poinstall/memory.h"
#include "msmail/poinstall/result_codes.h"
#include "platform/win32/time.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;

// Codes 4 and 5 differ in the space after the colon, and both forms are pinned. 21 is the first
// index past the table.
TEST(ResultCodes, TextsAreExact) {
  EXPECT_STREQ(ResultText(0), "Successful completion");
  EXPECT_STREQ(ResultText(4), "Gateway service already installed:indirect");
  EXPECT_STREQ(ResultText(5), "Gateway service already installed: direct");
  EXPECT_STREQ(ResultText(9), "An error occured in a file operation");
  EXPECT_STREQ(ResultText(12), "Previous install failed, manual restore required");
  EXPECT_STREQ(ResultText(18), "HUB Gateway can't be deleted");
  EXPECT_STREQ(ResultText(20), "Gateway service undefined");
  EXPECT_STREQ(ResultText(21), "");
  EXPECT_STREQ(ResultText(RC_BAD_ARGS), "");
}

// At level 3 the error, warning and info lines appear and the debug line is dropped. A message
// that brings its own line feed still gets another, hence the blank line at the end.
TEST_F(PoTest, TraceLinesCarryTheirPrefixAndStopAtTheThreshold) {
  StartTrace(3);
  TRACEDEBUG(TR_ERROR, "e %s", "x");
  TRACEDEBUG(TR_WARN, "w %d", -3);
  TRACEDEBUG(TR_INFO, "i %u %c", 7u, 'Q');
  TRACEDEBUG(TR_DEBUG, "never");
  TRACEDEBUG(TR_INFO, "ends in its own line feed\n");
  std::string log = Trace();
  // Skips the start line and the blank line after it, whose date varies from run to run.
  auto body = log.substr(log.find("\n\n") + 2);
  EXPECT_EQ(log.rfind("Custom FFAPI Config log initialized: ", 0), 0u);
  EXPECT_EQ(body, "ERROR: e x\nWARN:  w -3\nINFO:  i 7 Q\nINFO:  ends in its own line feed\n\n");
}

TEST_F(PoTest, TraceStartLineCarriesTheCalendarDate) {
  // 2001-02-03 04:05:06 UTC, shown in local time (UTC in the tests' machine).
  FILETIME ft = zel::win32::FromTicks(zel::win32::kUnixEpochTicks + 981173106ULL * 10000000ULL);
  ::setenv("TZ", "UTC", 1);
  // The clock is set only around StartTrace, which is when the start line gets its date. The day
  // is padded to two columns, hence the two spaces in the expected text.
  ZelSetSystemTime(&ft);
  StartTrace(1);
  ZelSetSystemTime(nullptr);
  EXPECT_EQ(Trace(), "Custom FFAPI Config log initialized: Sat Feb  3 04:05:06 2001\n\n");
}

TEST_F(PoTest, TraceLineIsCutAt250BytesAndSilentWithoutHandle) {
  TRACEDEBUG(TR_ERROR, "nowhere to go");
  TRACEINIT(7, -1);
  // A level of 7 is held to 4, the highest.
  EXPECT_EQ(TraceLevel(), 4);
  StartTrace(7);
  std::string before = Trace();
  TRACEDEBUG(TR_ERROR, "%s", std::string(400, 'x'));
  std::string line = Trace().substr(before.size());
  // The limit covers the whole line: 7 bytes of prefix, 242 of the 400 x's and the line feed make
  // 250.
  EXPECT_EQ(line.size(), 250u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.rfind("ERROR: xxx", 0), 0u);
}

TEST(TraceFormat, ConversionsAndAddresses) {
  EXPECT_EQ(TraceFormat("%s|%i|%08lX|%%", {"a", 12, 26u}), "a|12|0000001A|%");
  const void* p = reinterpret_cast<const void*>(0xABCD);
  EXPECT_EQ(TraceFormat("PTR %Fx", {p}), "PTR ABCD");
  // Conversions without an argument print a placeholder instead of reading past the list.
  EXPECT_EQ(TraceFormat("missing %s %d", {}), "missing (null) 0");
}

TEST_F(PoTest, MemoryBlocksAreZeroedAndCheckedBeforeRelease) {
  StartTrace(4);
  auto* p = static_cast<unsigned char*>(MM_alloc(10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
  // The block is preceded by 6 bytes: 4 of signature, then the total size as a 16-bit
  // little-endian number, here 10 + 6 = 16.
  EXPECT_EQ(std::memcmp(p - 6 + 4, "\x10\x00", 2), 0);  // total size 16
  unsigned char saved[4];
  std::memcpy(saved, p - 6, 4);
  std::memset(p - 6, 'X', 4);
  MM_free(p);  // refused
  EXPECT_NE(Trace().find("ERROR: MM_free Signature test failed - PTR "), std::string::npos);
  // The refused release left the block allocated, so putting the signature back lets the second
  // MM_free succeed.
  std::memcpy(p - 6, saved, 4);
  MM_free(p);
  EXPECT_NE(Trace().find("DEBUG: Allocation Made  - PTR "), std::string::npos);
  std::string log = Trace();
  auto freed = log.find("DEBUG: Allocation Freed - PTR ");
  ASSERT_NE(freed, std::string::npos);
  // The address before it varies, so only the tail is compared: 11 characters plus the line feed.
  EXPECT_EQ(log.substr(log.find('\n', freed) - 11, 12), " - 16 Bytes\n");
  // With the 6-byte header this comes to 65536, one more than a 16-bit size can hold.
  EXPECT_EQ(MM_alloc(65530), nullptr);
  EXPECT_NE(Trace().find("ERROR: Allocation Request Failed - 65536 Bytes"), std::string::npos);
}

TEST(List, AddFindRemoveAndForeignNodes) {
  ListHead a, b;
  LL_Init(&a);
  LL_Init(&b);
  ListNode* n1 = LL_Add(&a, 4, 0);
  ListNode* n2 = LL_Add(&a, 4, 0);
  // The last argument of 1 puts the node at the front, so the order is n0, n1, n2.
  ListNode* n0 = LL_Add(&a, 4, 1);
  ListNode* other = LL_Add(&b, 4, 0);
  std::memcpy(LL_Data(n1), "one", 4);
  std::memcpy(LL_Data(n2), "two", 4);
  EXPECT_EQ(LL_First(&a), n0);
  EXPECT_EQ(LL_Last(&a), n2);
  EXPECT_EQ(LL_Next(n0), n1);
  EXPECT_EQ(LL_Prev(n1), n0);
  auto cmp = [](const void* d, const void* k) {
    return std::strcmp(static_cast<const char*>(d), static_cast<const char*>(k)) == 0 ? 0 : 1;
  };
  EXPECT_EQ(LL_Find(&a, nullptr, "two", cmp), n2);
  EXPECT_EQ(LL_Find(&a, nullptr, "six", cmp), nullptr);
  EXPECT_EQ(LL_Find(&a, nullptr, "two", nullptr), nullptr);
  // A node of another list is refused and stays where it was.
  EXPECT_EQ(LL_Remove(&a, other), 0);
  EXPECT_EQ(LL_IsMember(&b, other), 1);
  EXPECT_EQ(LL_Remove(&a, n2), 1);
  EXPECT_EQ(LL_Last(&a), n1);
  EXPECT_EQ(LL_Remove(nullptr, n1), 0);
  LL_Destroy(&a);
  LL_Destroy(&b);
  // Destroying a list also leaves its head empty, not pointing at released nodes.
  EXPECT_EQ(LL_First(&a), nullptr);
  EXPECT_EQ(LL_Last(&a), nullptr);
}

}  // namespace
