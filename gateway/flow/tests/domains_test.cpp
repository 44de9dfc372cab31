// Local X.400 domain parsing, MTS identifiers and the domain check.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/flow/domains.h"
#include "gateway/flow/mts_id.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/unknown.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"
#include "platform/win32/time.h"

using zel::mapi::ComPtr;

namespace {

// Returns the parsed domain as a std::string and frees the MAPI buffer. "<null>" stands for an
// output that was left null, which tells a failed parse from an empty text.
std::string Parse(const char* text, const char* separators, HRESULT* hrOut = nullptr) {
  LPSTR domain = nullptr;
  HRESULT hr = HrParseX400Domain(text, separators, &domain);
  if (hrOut) *hrOut = hr;
  std::string out = domain ? domain : "<null>";
  if (domain) MAPIFreeBuffer(domain);
  return out;
}

// The result has C, A and P in that order whatever the order of the input, in upper case, and
// other parts such as o, s and l are left out. A repeated part takes its last value (US, then GB,
// gives GB). A missing part is empty, which differs from a part holding one space: "A=;" against
// "A= ;". Text with parts but none of these three still gives the empty frame.
TEST(X400Domain, ParsesSegmentsInFixedOrder) {
  struct Case {
    const char* text;
    const char* separators;
    const char* expected;
  } cases[] = {
      {"X400:c=US;a= ;p=ORG;o=Site;s=Gateway", ":;", "C=US;A= ;P=ORG;"},
      {"X400:c=US;p=ORG;o=Site", ":;", "C=US;A=;P=ORG;"},
      {"X400:p=org;a=admd;c=de", ":;", "C=DE;A=ADMD;P=ORG;"},
      {"X400:c=US;c=GB;a=x;p=y", ":;", "C=GB;A=X;P=Y;"},
      {"c=us/a=mci/p=zel/l=Gate-1997-00000001", "/;", "C=US;A=MCI;P=ZEL;"},
      {"o=Site;s=Name", ":;", "C=;A=;P=;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, c.separators), c.expected) << c.text;
}

// Separators alone count as no parts at all, just like the empty string.
TEST(X400Domain, TextWithoutPartsFails) {
  HRESULT hr = S_OK;
  EXPECT_EQ(Parse(";;:", ":;", &hr), "<null>");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Parse("", ":;", &hr), "<null>");
  EXPECT_EQ(hr, E_FAIL);
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, not the
// calling test.
void FixClock(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
  ZelSetSystemTime(&ft);
}

// The name is cut to 7 characters, so "ZELGateway" becomes "ZELGate" while "Gateway" just fits.
// The counter is written as 8 lower-case hex digits. The two semicolons in a row are the domain's
// own last one and the one that starts ";L=".
TEST(MtsId, FormatCutsNameAndNumbersFromOne) {
  FixClock(1997, 10, 21, 15, 6, 59);
  // The expected numbers 1 and 2 hold only from a fresh counter, since other tests draw from it
  // too.
  ResetMtsIdCounter();
  char id[cbMtsIdBuffer];
  ASSERT_EQ(HrBuildMtsId("C=US;A= ;P=ORG;", "ZELGateway", UlNextMtsIdCounter(), id), S_OK);
  EXPECT_STREQ(id, "C=US;A= ;P=ORG;;L=ZELGate-19971021150659Z-00000001");
  ASSERT_EQ(HrBuildMtsId("C=US;A= ;P=ORG;", "ZEL", UlNextMtsIdCounter(), id), S_OK);
  EXPECT_STREQ(id, "C=US;A= ;P=ORG;;L=ZEL-19971021150659Z-00000002");
  ASSERT_EQ(HrBuildMtsId("C=;A=;P=;", "Gateway", 0xABCDEF12, id), S_OK);
  EXPECT_STREQ(id, "C=;A=;P=;;L=Gateway-19971021150659Z-abcdef12");
  ZelSetSystemTime(nullptr);
}

// Everything after the domain takes 35 characters here: 3 for ";L=", 7 for the name, 15 for the
// time and 8 for the counter, with 2 hyphens. A domain of 7 + 40 + 7 = 54 characters would need 89
// and fails, while 44 gives the 79 checked at the end. The time has a fixed width, so the clock
// need not be fixed.
TEST(MtsId, DomainTooLongForBufferFails) {
  std::string domain = "C=US;A=" + std::string(40, 'X') + ";P=ORG;";
  char id[cbMtsIdBuffer];
  // Filled with a non-zero byte, so that the check for an empty string shows that the failing call
  // itself cleared the buffer.
  std::memset(id, 'z', sizeof id);
  EXPECT_EQ(HrBuildMtsId(domain.c_str(), "ZELGateway", 1, id), E_FAIL);
  EXPECT_EQ(id[0], '\0');
  // 44 characters of domain still fit.
  std::string fits = "C=US;A=" + std::string(30, 'X') + ";P=ORG;";
  ASSERT_EQ(fits.size(), 44u);
  EXPECT_EQ(HrBuildMtsId(fits.c_str(), "ZELGateway", 1, id), S_OK);
  EXPECT_EQ(std::strlen(id), 79u);
}

TEST(MtsId, CounterIsUniqueAcrossThreads) {
  ResetMtsIdCounter();
  constexpr int kThreads = 8, kEach = 1000;
  std::vector<std::vector<ULONG>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&got, t] {
      // Each thread appends only to its own vector, so the test needs no lock; the results are
      // read after all threads are joined.
      for (int i = 0; i < kEach; ++i) got[t].push_back(UlNextMtsIdCounter());
    });
  for (auto& th : threads) th.join();
  std::set<ULONG> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  // 8000 distinct values with a smallest of 1 and a largest of 8000 can only be 1 to 8000 without
  // a gap.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<ULONG>(kThreads * kEach));
}

// A trace-info block laid out by hand: count, then 108-byte entries with
// the country at 40, the ADMD at 20 and the PRMD at 44.
std::string TraceBlock(std::vector<std::array<const char*, 3>> entries) {
  std::string b(4, '\0');
  b[0] = static_cast<char>(entries.size());
  for (auto& e : entries) {
    // The zero fill ends each string, and each replace swaps equal lengths, so the entry stays 108
    // bytes long. The country has only bytes 40 to 43 before the PRMD begins, which leaves 3
    // characters and the terminator.
    std::string entry(108, '\0');
    entry[0] = 0x02;  // action
    entry.replace(20, std::strlen(e[1]), e[1]);
    entry.replace(40, std::strlen(e[0]), e[0]);
    entry.replace(44, std::strlen(e[2]), e[2]);
    b += entry;
  }
  return b;
}

// The stored size is exactly that of the string, so a caller that wants a terminator in the
// property has to append it.
void SetBinary(IMessage* m, ULONG tag, const std::string& bytes) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.bin.cb = static_cast<ULONG>(bytes.size());
  v.Value.bin.lpb = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
  ASSERT_EQ(HrSetOneProp(m, &v), S_OK);
}

bool Has(IMessage* m, ULONG tag) {
  LPSPropValue v = nullptr;
  HRESULT hr = HrGetOneProp(m, tag, &v);
  if (v) MAPIFreeBuffer(v);
  return hr == S_OK;
}

// Indexes count from 0: entry 1 starts at 4 + 108 = 112, and index 2 equals the count and is not
// found. Outputs that are not wanted may be null.
TEST(TraceEntries, IndexAndFields) {
  std::string b = TraceBlock({{"US", "MCI", "ORG"}, {"DE", "DBP", "ZEL"}});
  const BYTE* block = reinterpret_cast<const BYTE*>(b.data());
  const BYTE* e = nullptr;
  ASSERT_EQ(HrGetTraceEntry(block, static_cast<ULONG>(b.size()), 1, &e), S_OK);
  EXPECT_EQ(e, block + 4 + 108);
  LONG action = 0;
  LPCSTR admd = nullptr, country = nullptr, prmd = nullptr;
  ASSERT_EQ(HrGetTraceEntryFields(e, &action, nullptr, nullptr, &admd, &country, &prmd, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(action, 2);
  EXPECT_STREQ(admd, "DBP");
  EXPECT_STREQ(country, "DE");
  EXPECT_STREQ(prmd, "ZEL");
  EXPECT_EQ(HrGetTraceEntry(block, static_cast<ULONG>(b.size()), 2, &e), ZEL_E_NOT_FOUND);
  // A count larger than the block holds does not reach past it.
  EXPECT_EQ(HrGetTraceEntry(block, 4 + 108, 1, &e), ZEL_E_NOT_FOUND);
  ASSERT_EQ(HrGetFirstTraceEntry(block, static_cast<ULONG>(b.size()), &e), S_OK);
  EXPECT_EQ(e, block + 4);
}

// The local domain is C=US, A=space, P=ORG, and the lower-case values show that case does not
// matter. A local property stays and a foreign one goes, except when identifier and trace name the
// same foreign domain, as with de/dbp/x: then both stay. For a property that was not set, the
// expected false just means it is still absent.
TEST(DomainCheck, RemovesWhatIsForeign) {
  LPSTR local = nullptr;
  ASSERT_EQ(HrParseX400Domain("X400:c=US;a= ;p=ORG;o=Site", ":;", &local), S_OK);
  SetLocalX400Domain(local);
  const std::string localId = std::string("c=us/a= /p=org/l=ZEL-1-2") + '\0';
  const std::string foreignId = std::string("c=de/a=dbp/p=x/l=Other") + '\0';
  const std::string localTrace = TraceBlock({{"us", " ", "org"}});
  const std::string foreignTrace = TraceBlock({{"DE", "DBP", "X"}});
  const std::string otherTrace = TraceBlock({{"GB", "BT", "Y"}});
  struct Case {
    const char* name;
    const std::string* mts;
    const std::string* trace;
    bool mtsStays, traceStays;
  } cases[] = {
      {"local id, foreign trace", &localId, &foreignTrace, true, false},
      {"foreign id, local trace", &foreignId, &localTrace, false, true},
      {"both foreign, different", &foreignId, &otherTrace, false, false},
      {"both foreign, equal", &foreignId, &foreignTrace, true, true},
      {"foreign id only", &foreignId, nullptr, false, false},
      {"local id only", &localId, nullptr, true, false},
      {"foreign trace only", nullptr, &foreignTrace, false, false},
  };
  for (const Case& c : cases) {
    // A new message for each case, so nothing removed or left by one case affects the next.
    ComPtr<IMessage> m;
    ASSERT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
    if (c.mts) SetBinary(m.get(), PR_MESSAGE_SUBMISSION_ID, *c.mts);
    if (c.trace) SetBinary(m.get(), PR_GATEWAY_TRACE_INFO, *c.trace);
    EXPECT_EQ(HrCheckDomainProps(m.get()), S_OK);
    EXPECT_EQ(Has(m.get(), PR_MESSAGE_SUBMISSION_ID), c.mtsStays) << c.name;
    EXPECT_EQ(Has(m.get(), PR_GATEWAY_TRACE_INFO), c.traceStays) << c.name;
  }
  // The local domain outlives the test, so it is cleared for the tests that follow.
  SetLocalX400Domain(nullptr);
}

// A trace block with a count of 0 is present but yields no domain. The check then succeeds and
// removes nothing, even though the identifier is foreign; with no trace property at all, the same
// kind of identifier is removed, as the table above shows.
TEST(DomainCheck, EmptyTraceBlockLeavesMessageAlone) {
  LPSTR local = nullptr;
  ASSERT_EQ(HrParseX400Domain("X400:c=US;a= ;p=ORG", ":;", &local), S_OK);
  SetLocalX400Domain(local);
  ComPtr<IMessage> m;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
  SetBinary(m.get(), PR_MESSAGE_SUBMISSION_ID, std::string("c=de/a=x/p=y") + '\0');
  SetBinary(m.get(), PR_GATEWAY_TRACE_INFO, std::string(4, '\0'));
  LPSTR d = nullptr;
  EXPECT_EQ(HrGetTraceDomain(m.get(), &d), E_FAIL);
  EXPECT_EQ(HrCheckDomainProps(m.get()), S_OK);
  EXPECT_TRUE(Has(m.get(), PR_MESSAGE_SUBMISSION_ID));
  EXPECT_TRUE(Has(m.get(), PR_GATEWAY_TRACE_INFO));
  ComPtr<IMessage> empty;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(empty.put()), S_OK);
  // An absent property gives MAPI_E_NOT_FOUND, which keeps it apart from the E_FAIL of a trace
  // block without entries.
  EXPECT_EQ(HrGetMtsIdDomain(empty.get(), &d), MAPI_E_NOT_FOUND);
  EXPECT_EQ(HrGetTraceDomain(empty.get(), &d), MAPI_E_NOT_FOUND);
  SetLocalX400Domain(nullptr);
}

}  // namespace
