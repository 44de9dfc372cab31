// The conversion engine against registrations written into the registry
// and a test conversion library whose behaviour the Options choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/conversion_engine.h"
#include "gateway/event_log.h"
#include "gateway/tests/gateway_test_support.h"
#include "platform/mapi/stream.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/registry.h"

using zel::mapi::ComPtr;
using namespace zel::gateway;

namespace {

// One registry entry for the engine to load. The options choose how the test library behaves for
// it.
struct Registration {
  const char* library;  // file name of the library (copies of the test library)
  const char* entry;
  std::vector<const char*> classes;  // empty: Classes is written as REG_SZ (a bad entry)
  const char* point;
  const char* options;  // nullptr: no Options value
};

// A REG_MULTI_SZ value: each string with its NUL, then one more NUL to end the list. {"IPM"} gives
// 5 bytes.
void WriteMulti(HKEY key, const char* name, const std::vector<const char*>& list) {
  std::string data;
  for (const char* s : list) data += std::string(s) + '\0';
  data += '\0';
  RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size()));
}

void WriteString(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
}

// Each test writes its registrations first, then calls Load, then Convert. Later registrations do
// not reach an engine that is already loaded unless Load is called again.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry outlives a single test, so entries left by an earlier one are removed before an
    // empty root key is made.
    gwtest::DeleteRegistryTree("SOFTWARE\\Classes\\MAPI Conversions");
    HKEY root = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\MAPI Conversions", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &root, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(root);
    ASSERT_EQ(HrRegisterEventSource(kGatewayEventSource, nullptr, kGatewayEventMessageFile, nullptr, nullptr, nullptr),
              S_OK);
    // The event log is not emptied. Its length at the start marks where this test's own events
    // begin.
    eventsBefore_ = gwtest::ApplicationEventIds().size();
  }
  std::vector<DWORD> NewEvents() const {
    auto all = gwtest::ApplicationEventIds();
    // The smaller of the two counts keeps the start inside the list if the log holds fewer events
    // than at the start.
    return std::vector<DWORD>(all.begin() + static_cast<long>(std::min(eventsBefore_, all.size())), all.end());
  }
  void TearDown() override {
    // A test can end before an engine was created, which leaves null here.
    if (engine_) DestroyConversionEngine(engine_);
    CloseEventSource();
  }

  size_t eventsBefore_ = 0;

  void Register(const Registration& r) {
    // Each library name is a copy of the test library beside the program.
    std::filesystem::path bin(ZEL_BINDIR);
    std::filesystem::path copy = bin / (std::string(r.library) + ".so");
    // For this name the file is removed, so that the registration is valid but its library cannot
    // be loaded.
    bool missing = std::string(r.library) == "no_such_library";
    if (missing) std::filesystem::remove(copy);
    if (!missing && !std::filesystem::exists(copy)) std::filesystem::copy_file(bin / "zel_engine_converter.so", copy);
    // The key carries the name with .dll, while the file beside the program ends in .so.
    std::string path = std::string("SOFTWARE\\Classes\\MAPI Conversions\\") + r.library + ".dll\\" + r.entry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (r.classes.empty())
      WriteString(key, "Classes", "IPM");
    else
      WriteMulti(key, "Classes", r.classes);
    WriteString(key, "Point", r.point);
    if (r.options) WriteString(key, "Options", r.options);
    RegCloseKey(key);
  }

  // Overwrites engine_, so a test that loads again must destroy the earlier engine first.
  HRESULT Load() { return HrCreateConversionEngine(&engine_); }

  struct Result {
    HRESULT hr;
    ULONG status;
    std::string written;
  };
  // Runs one conversion with a fresh request and output stream. The class name is taken by value
  // because the call needs a writable string.
  Result Convert(const char16_t* point, std::u16string messageClass) {
    ConversionRequest* request = nullptr;
    EXPECT_EQ(HrNewConversion(nullptr, &request), S_OK);
    ComPtr<IStream> out;
    CreateStreamOnHGlobal(nullptr, TRUE, out.put());
    char type[] = "ZEL";
    GatewayData data{0, type};
    ConversionEnvironment env{1, point, nullptr, 0, nullptr, &data};
    // Starts with values that no test expects, so a status the engine did not set shows up as a
    // mismatch.
    Result r{E_UNEXPECTED, 99, {}};
    r.hr = HrConvert(request, &env, messageClass.data(), nullptr, out.get(), &r.status);
    FreeConversion(request);
    r.written = zel::mapi::MemoryStreamBytes(out.get());
    return r;
  }

  ConversionEngine* engine_ = nullptr;
};

}  // namespace

// The point and the pattern differ in case from what is asked for, yet must match. The pattern of
// conv_c is the longest for this class but belongs to another point, so conv_b wins. IPM.Note does
// not match conv_b and falls to conv_a.
TEST_F(Engine, TheLongestMatchingPatternForThePointIsOfferedFirst) {
  Register({"conv_a", "GetTrivialVector", {"IPM"}, "OUT1", "short"});
  Register({"conv_b", "GetTrivialVector", {"envelope.ipm"}, "OUT1", "long"});
  Register({"conv_c", "GetTrivialVector", {"ENVELOPE.IPM.NOTE"}, "IN1", "other-point"});
  ASSERT_EQ(Load(), S_OK);
  Result r = Convert(u"out1", u"ENVELOPE.IPM.NOTE");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.written, "long;");
  EXPECT_EQ(Convert(u"OUT1", u"IPM.Note").written, "short;");
}

TEST_F(Engine, OutcomesOfTheCandidates) {
  Register({"conv_a", "GetTrivialVector", {"REPORT.IPM"}, "OUT1", "refuse"});
  Register({"conv_b", "GetTrivialVector", {"ENVELOPE.IPM"}, "OUT1", "not-handled"});
  Register({"conv_c", "GetTrivialVector", {"IPM"}, "OUT1", nullptr});
  Register({"conv_d", "GetTrivialVector", {"FAIL.Q"}, "OUT2", "query-fails"});
  Register({"conv_e", "GetTrivialVector", {"FAIL.C"}, "OUT2", "convert-fails"});
  // The library has no such entry point. The load still succeeds, and the failure appears only
  // when a class needs this converter.
  Register({"conv_f", "NoVector", {"NOVEC"}, "OUT2", ""});
  ASSERT_EQ(Load(), S_OK);
  struct Case {
    const char16_t* point;
    const char16_t* cls;
    HRESULT hr;
    ULONG status;
    const char* written;
  } cases[] = {
      {u"OUT1", u"ENVELOPE.IPM", S_OK, 0, "(none);"},    // not handled: the next candidate converts, without options
      {u"OUT1", u"REPORT.IPM.NDR", S_OK, 0, "(none);"},  // refused, then the shorter pattern
      {u"OUT3", u"IPM.Note", S_OK, 3, ""},               // no registration for the point
      {u"OUT2", u"FAIL.Q", E_ABORT, 1, ""},
      {u"OUT2", u"FAIL.C", E_ACCESSDENIED, 4, ""},
      {u"OUT2", u"NOVEC", E_FAIL, 2, ""},
  };
  // All cases share one engine and one event log, so their order fixes the order of the events
  // expected below.
  for (const auto& c : cases) {
    Result r = Convert(c.point, c.cls);
    // Narrows the class name to plain characters so that a failure message shows which case it
    // was.
    EXPECT_EQ(r.hr, c.hr) << std::string(c.cls, c.cls + std::u16string_view(c.cls).size());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.written, c.written);
  }
  // No registration for OUT3, the failed query and the failed convert are
  // logged; the missing vector is not.
  EXPECT_EQ(NewEvents(), (std::vector<DWORD>{kEventNoRegistration, kEventQueryFailed, kEventConvertFailed}));
}

// To the caller this looks the same as a missing registration, S_OK with status 3. Only the logged
// event tells the two apart.
TEST_F(Engine, AConverterThatAcceptsNothingIsLogged) {
  Register({"conv_a", "GetTrivialVector", {"IPM"}, "OUT1", "refuse"});
  ASSERT_EQ(Load(), S_OK);
  Result r = Convert(u"OUT1", u"IPM.Note");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.status, 3u);
  EXPECT_EQ(NewEvents(), std::vector<DWORD>{kEventNotAccepted});
}

TEST_F(Engine, BadOrMissingRegistrationsFailTheLoad) {
  EXPECT_EQ(Load(), ZEL_E_END) << "an empty registration key";
  EXPECT_EQ(NewEvents(), std::vector<DWORD>{kEventBadRegistration});
  // The failed load is cleaned up like a successful one. Setting the pointer to null keeps
  // TearDown from destroying the same engine twice if a later step ends the test early.
  DestroyConversionEngine(engine_);
  engine_ = nullptr;
  Register({"conv_a", "GetTrivialVector", {}, "OUT1", nullptr});  // Classes as REG_SZ
  Register({"conv_b", "GetTrivialVector", {"IPM"}, "OUT1", nullptr});
  // One bad entry fails the whole load, although conv_b is valid.
  EXPECT_EQ(Load(), ZEL_E_END);
  DestroyConversionEngine(engine_);
  engine_ = nullptr;
  // The two earlier registrations are still in the registry, and the library that cannot be loaded
  // changes the result to E_FAIL.
  Register({"no_such_library", "GetTrivialVector", {"IPM"}, "OUT1", nullptr});
  EXPECT_EQ(Load(), E_FAIL);
}

// A pattern matches a class that continues after it. A null pattern matches everything, even a
// null class, but a null class matches no real pattern.
TEST(ClassPatterns, MatchWithoutRegardToCase) {
  EXPECT_TRUE(HrMatchClassPattern(u"report.ipm", u"REPORT.IPM.NOTE.NDR"));
  EXPECT_FALSE(HrMatchClassPattern(u"ENVELOPE.IPM", u"REPORT.IPM.NOTE.NDR"));
  EXPECT_TRUE(HrMatchClassPattern(nullptr, u"anything"));
  EXPECT_TRUE(HrMatchClassPattern(nullptr, nullptr));
  EXPECT_FALSE(HrMatchClassPattern(u"IPM", nullptr));
}
