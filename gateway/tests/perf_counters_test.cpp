// The performance counters: the shared block byte for byte, the registry
// values they read and write, a collecting process reading the block under
// the mutex while the service changes it, and a start after a holder died.
#include "gateway/perf_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/named_mutex.h"
#include "platform/win32/registry.h"
#include "platform/win32/shared_memory.h"
#include "platform/win32/sync.h"
#include "platform/win32/tests/cross_process.h"

using zel::win32::UniqueHandle;
using zel::win32::test::Peer;
using zel::win32::test::Signal;

namespace {

// The registry helpers below take the rest of the key path and put this in front of it.
constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";
// A collector finds the mutex and the block by these exact names alone. If the service built them
// differently, the handles in Collector would stay empty.
constexpr char kMutexName[] = "ZEL PERFMON MUTEX ZEL GATEWAY SERVICE";
constexpr char kMappingName[] = "ZEL PERFMON MAPPING ZEL GATEWAY SERVICE";

// Reads two hex digits per byte and skips spaces and newlines between the pairs, so a pair must
// not be split. "11 50 57 47" gives four bytes, which read as a little-endian DWORD are
// 0x47575011.
std::vector<BYTE> Hex(const char* text) {
  std::vector<BYTE> bytes;
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    bytes.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return bytes;
}

// The block for First Counter 1000, First Help 1001 and the gateway's four
// counters, ready flag 1; built by hand from the block's table.
const std::vector<BYTE> kExpectedBlock = Hex(
    // header: signature, ready, object at 24 (224 long), instance at 248 (84 long)
    "11 50 57 47  01 00 00 00  18 00 00 00  E0 00 00 00  F8 00 00 00  54 00 00 00"
    // PERF_OBJECT_TYPE: total 308, definition 224, header 64, name 1000, 0, help 1001, 0,
    // detail 100, 4 counters, default 1, 1 instance, code page 0, time 0, frequency 0
    " 34 01 00 00  E0 00 00 00  40 00 00 00  E8 03 00 00  00 00 00 00  E9 03 00 00  00 00 00 00"
    " 64 00 00 00  04 00 00 00  01 00 00 00  01 00 00 00  00 00 00 00"
    " 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
    // four PERF_COUNTER_DEFINITIONs: 40, name, 0, help, 0, scale 0, detail 100,
    // PERF_COUNTER_COUNTER, size 4, offset
    " 28 00 00 00  EA 03 00 00  00 00 00 00  EB 03 00 00  00 00 00 00  00 00 00 00  64 00 00 00"
    " 00 04 41 10  04 00 00 00  04 00 00 00"
    " 28 00 00 00  EE 03 00 00  00 00 00 00  EF 03 00 00  00 00 00 00  00 00 00 00  64 00 00 00"
    " 00 04 41 10  04 00 00 00  08 00 00 00"
    " 28 00 00 00  EC 03 00 00  00 00 00 00  ED 03 00 00  00 00 00 00  00 00 00 00  64 00 00 00"
    " 00 04 41 10  04 00 00 00  0C 00 00 00"
    " 28 00 00 00  F0 03 00 00  00 00 00 00  F1 03 00 00  00 00 00 00  00 00 00 00  64 00 00 00"
    " 00 04 41 10  04 00 00 00  10 00 00 00"
    // PERF_INSTANCE_DEFINITION: 64, parent 0, 0, no unique id, name at 24, 40 bytes
    " 40 00 00 00  00 00 00 00  00 00 00 00  FF FF FF FF  18 00 00 00  28 00 00 00"
    // "ZEL Gateway Service" in UTF-16 with its NUL
    " 5A 00 45 00 4C 00 20 00 47 00 61 00 74 00 65 00 77 00 61 00 79 00 20 00"
    " 53 00 65 00 72 00 76 00 69 00 63 00 65 00 00 00"
    // PERF_COUNTER_BLOCK: 20, four values 0
    " 14 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00");

// Holds the object's own settings fixed so that the tests vary only the list of counters. The
// count must not exceed the length of the array.
HRESULT StartGatewayCounters(ULONG count = 4, const PERFCOUNTERDEF* counters = kGatewayPerfCounters) {
  return HrPerfInit(0, kPerfObjectClass, kPerfServiceName, kPerfObjectTitleOffset, kPerfDetailLevel,
                    kPerfDefaultCounter, count, counters);
}

// With a null name only the key is created. SetUp() uses this for the Parameters key, which has to
// exist but starts without values.
void SetValue(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kServices + key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  if (name != nullptr) {
    EXPECT_EQ(RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  RegCloseKey(h);
}
void SetDword(const std::string& key, const char* name, DWORD value) {
  // The bytes are laid out low byte first, whatever the host's order: 1000 is 0x3E8 and is stored
  // as E8 03 00 00.
  BYTE le[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                static_cast<BYTE>(value >> 24)};
  SetValue(key, name, REG_DWORD, le, 4);
}
// The list is stored exactly as given, so the caller has to supply the NUL after each name and the
// one that ends the list.
void SetExport(const std::string& list) {
  SetValue("ZEL Exchange API\\Linkage", "Export", REG_MULTI_SZ, list.data(), static_cast<DWORD>(list.size()));
}
void DeleteValue(const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kServices + key).c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
  RegDeleteValueA(h, name);
  RegCloseKey(h);
}
// RegDeleteKeyA refuses a key that still has subkeys, so callers must delete children before their
// parent.
void DeleteKey(const std::string& key) { RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kServices + key).c_str()); }

// Returns an empty vector if the key or value is absent or the type is not REG_BINARY, so a test
// for size 0 covers all of these.
std::vector<BYTE> DefaultData() {
  HKEY h = nullptr;
  std::vector<BYTE> data(8192);
  DWORD type = 0, size = static_cast<DWORD>(data.size());
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service\\Parameters", 0,
                    KEY_READ, &h) != ERROR_SUCCESS)
    return {};
  // On entry the size is the room in the buffer, 8192; on return it is the number of bytes stored,
  // to which the vector is then cut.
  LONG rc = RegQueryValueExA(h, "ObjectDefaultPerformanceData", nullptr, &type, data.data(), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_BINARY) return {};
  data.resize(size);
  return data;
}

// What the collecting process holds: the mutex and a view of the block.
struct Collector {
  UniqueHandle mutex{OpenMutexA(SYNCHRONIZE, FALSE, kMutexName)};
  UniqueHandle mapping{OpenFileMappingA(FILE_MAP_READ, FALSE, kMappingName)};
  const BYTE* view =
      mapping ? static_cast<const BYTE*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 4024)) : nullptr;
  ~Collector() {
    if (view != nullptr) UnmapViewOfFile(view);
  }
  DWORD Get32(std::size_t at) const {
    // The top byte is widened to DWORD before the shift, because shifting an int by 24 could run
    // into its sign bit.
    return view[at] | (view[at + 1] << 8) | (view[at + 2] << 16) | (static_cast<DWORD>(view[at + 3]) << 24);
  }
};

// Does not wait: a mutex held by another thread gives WAIT_TIMEOUT. An abandoned one gives
// WAIT_ABANDONED, so a test that expects WAIT_OBJECT_0 rejects that state too.
DWORD TryTake(LPVOID mutex) {
  DWORD wait = WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
  if (wait == WAIT_OBJECT_0) ReleaseMutex(static_cast<HANDLE>(mutex));
  return wait;
}
// A Windows mutex can be taken again by the thread that owns it, so a check from the test's own
// thread would succeed even if the service code had forgotten to release it. The second thread
// passes its result back as its exit code.
DWORD WaitFromOtherThread(HANDLE mutex) {
  UniqueHandle thread(CreateThread(nullptr, 0, TryTake, mutex, 0, nullptr));
  WaitForSingleObject(thread.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread.get(), &code);
  return code;
}

class PerfCounters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The explicit length is needed because a string built from the bare literal would end at the
    // first NUL and lose the gateway's name.
    SetExport(std::string("Other Service\0ZEL Gateway Service\0", 35) + '\0');
    SetDword("ZEL Exchange API\\Performance", "First Counter", 1000);
    SetDword("ZEL Exchange API\\Performance", "First Help", 1001);
    // The gateway's four counters take the titles 1002, 1004, 1006 and 1008, each with its help
    // text one higher. So 1008 and 1009 are the lowest last values that still cover them all.
    SetDword("ZEL Exchange API\\Performance", "Last Counter", 1008);
    SetDword("ZEL Exchange API\\Performance", "Last Help", 1009);
    SetValue("ZEL Gateway Service\\Parameters", nullptr, 0, nullptr, 0);
  }
  void TearDown() override {
    // The result is ignored because a test may already have shut down, or never have started, and
    // then this returns E_FAIL.
    HrPerfShutdown();
    for (const char* key : {"ZEL Exchange API\\Linkage", "ZEL Exchange API\\Performance", "ZEL Exchange API",
                            "ZEL Gateway Service\\Parameters", "ZEL Gateway Service"})
      DeleteKey(key);
  }
};

TEST_F(PerfCounters, BlockAndDefaultDataAreTheLaidDownBytes) {
  ASSERT_EQ(StartGatewayCounters(), S_OK);
  Collector collector;
  ASSERT_NE(collector.view, nullptr) << "the names are the upper-cased patterns";
  ASSERT_TRUE(collector.mutex);
  // The sum is 24 for the header, 64 + 4 x 40 = 224 for the object and its counters, and 64 + 20 =
  // 84 for the instance and its values.
  ASSERT_EQ(kExpectedBlock.size(), 332u);
  EXPECT_EQ(std::vector<BYTE>(collector.view, collector.view + 332), kExpectedBlock);
  // The unused rest of the view must be zero. ASSERT stops at the first wrong byte, where EXPECT
  // could report thousands.
  for (std::size_t i = 332; i < 4024; ++i) ASSERT_EQ(collector.view[i], 0) << i;
  EXPECT_EQ(DefaultData(), kExpectedBlock) << "332 bytes, ready flag 1";

  EXPECT_EQ(StartGatewayCounters(), E_FAIL) << "started already";
  EXPECT_EQ(HrPerfShutdown(), S_OK);
  EXPECT_EQ(HrPerfShutdown(), E_FAIL);
  // The collector's own handles keep the mapping alive after the shutdown, and the ready flag
  // checked next stays 1.
  EXPECT_EQ(collector.Get32(0), 0x47575011u) << "the block stays for a reader that maps it";
  EXPECT_EQ(collector.Get32(4), 1u);
}

TEST_F(PerfCounters, CounterClassesChangeTheirValueInTheBlock) {
  // The second entry differs in its scale of -1 and in its raw mode, so both counter classes are
  // tested side by side.
  PERFCOUNTERDEF counters[] = {{2, 100, 0, nullptr, PERF_MODE_COUNTING}, {4, 200, -1, nullptr, PERF_MODE_RAW}};
  ASSERT_EQ(StartGatewayCounters(2, counters), S_OK);
  Collector collector;
  ASSERT_NE(collector.view, nullptr);
  // Two counters: definitions end at 24 + 64 + 80 = 168, the instance's name
  // at 192, the counter block at 232 with values at 236 and 240.
  EXPECT_EQ(collector.Get32(16), 168u);
  // 168 - 40 = 128 is where the second definition begins. The scale lies 20 bytes into it and the
  // counter type 28, and -1 stored as a DWORD reads as 0xFFFFFFFF.
  EXPECT_EQ(collector.Get32(168 - 40 + 20), 0xFFFFFFFFu) << "the raw counter's scale";
  EXPECT_EQ(collector.Get32(168 - 40 + 28), 0x00010000u) << "PERF_COUNTER_RAWCOUNT";
  // The counter block's length counts its own 4 bytes and two values of 4 bytes each.
  EXPECT_EQ(collector.Get32(232), 12u);
  CPerfCounter* counting = PerfCounterAt(0);
  CPerfCounter* raw = PerfCounterAt(1);
  ASSERT_NE(counting, nullptr);
  ASSERT_NE(raw, nullptr);
  // An index equal to the number of counters is already out of range and gives null.
  EXPECT_EQ(PerfCounterAt(2), nullptr);
  EXPECT_EQ(counting->CounterType(), 0x10410400u);
  EXPECT_EQ(counting->HrIncrement(), S_OK);
  // 1 + 0xFFFFFFFF passes 32 bits and leaves 0, which is the value read back below.
  EXPECT_EQ(counting->HrAdd(0xFFFFFFFF), S_OK);  // wraps
  EXPECT_EQ(counting->HrSet(5), E_NOTIMPL);
  EXPECT_EQ(raw->HrSet(0x01020304), S_OK);
  // Starts at 1 so that the expected 0 can only have come from HrGet.
  DWORD value = 1;
  EXPECT_EQ(counting->HrGet(&value), S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(collector.Get32(240), 0x01020304u);
  EXPECT_EQ(WaitFromOtherThread(collector.mutex.get()), WAIT_OBJECT_0) << "every change releases the mutex";
}

TEST_F(PerfCounters, FailedStartsLeaveNothingHeld) {
  // Each row changes one thing in a registry that is otherwise complete. The last two rows are
  // expected to start, and mark how lenient the search of the Export list is.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    HRESULT expected;
  } cases[] = {
      {"Export without the service", [] { SetExport(std::string("Other\0ZEL Gateway\0", 19)); }, E_FAIL},
      {"no Export", [] { DeleteValue("ZEL Exchange API\\Linkage", "Export"); }, E_FAIL},
      {"Export as REG_SZ", [] { SetValue("ZEL Exchange API\\Linkage", "Export", REG_SZ, "ZEL Gateway Service", 20); },
       E_FAIL},
      {"no First Help", [] { DeleteValue("ZEL Exchange API\\Performance", "First Help"); }, E_FAIL},
      {"Last Counter as REG_SZ", [] { SetValue("ZEL Exchange API\\Performance", "Last Counter", REG_SZ, "1008", 5); },
       E_FAIL},
      {"Last Counter 1006", [] { SetDword("ZEL Exchange API\\Performance", "Last Counter", 1006); }, E_INVALIDARG},
      {"Last Help 1008", [] { SetDword("ZEL Exchange API\\Performance", "Last Help", 1008); }, E_INVALIDARG},
      {"no Parameters key of the service", [] { DeleteKey("ZEL Gateway Service\\Parameters"); }, E_FAIL},
      {"the service listed in another case", [] { SetExport(std::string("zel gateway SERVICE\0", 20) + '\0'); }, S_OK},
      {"the service alone, without the final NUL", [] { SetExport(std::string("ZEL Gateway Service\0", 20)); }, S_OK},
  };
  for (const auto& c : cases) {
    // The fixture runs this only once per test, so it is repeated here to undo what the previous
    // row changed.
    SetUp();
    // Created without being owned. This handle keeps the mutex in existence after a failed start
    // has closed its own, so there is still something to check below.
    UniqueHandle held(CreateMutexA(nullptr, FALSE, kMutexName));  // a collector keeps the name
    c.arrange();
    EXPECT_EQ(StartGatewayCounters(), c.expected) << c.what;
    EXPECT_EQ(WaitFromOtherThread(held.get()), WAIT_OBJECT_0) << c.what << ": the mutex is free";
    if (c.expected != S_OK) {
      // A start that fails must not leave default data behind that describes counters which are
      // not running.
      EXPECT_EQ(DefaultData().size(), 0u) << c.what;
    }
    HrPerfShutdown();
    TearDown();
  }
}

TEST_F(PerfCounters, DefinitionsOutsideTheBlockOrTheModesAreRefused) {
  // 1000 definitions of 40 bytes need 40000 bytes, far more than the 4024 a collector maps.
  std::vector<PERFCOUNTERDEF> many(1000, PERFCOUNTERDEF{2, 100, 0, nullptr, PERF_MODE_COUNTING});
  EXPECT_EQ(StartGatewayCounters(static_cast<ULONG>(many.size()), many.data()), E_OUTOFMEMORY);
  PERFCOUNTERDEF badMode[] = {{2, 100, 0, nullptr, 7}};
  EXPECT_EQ(StartGatewayCounters(1, badMode), E_INVALIDARG);
  // The pointer only has to be non-null; the definition is refused with E_NOTIMPL, and the address
  // must not be dereferenced.
  PERFCOUNTERDEF folder[] = {{2, 100, 0, reinterpret_cast<IMAPIFolder*>(0x10), PERF_MODE_COUNTING}};
  EXPECT_EQ(StartGatewayCounters(1, folder), E_NOTIMPL);
  EXPECT_EQ(HrPerfInit(1, kPerfObjectClass, kPerfServiceName, 0, 100, 1, 4, kGatewayPerfCounters), E_INVALIDARG);
  EXPECT_EQ(HrLockPerf(), E_FAIL) << "not started";
  // A refused start that had left its state behind would make this one return E_FAIL, as a second
  // start does.
  EXPECT_EQ(StartGatewayCounters(), S_OK) << "nothing was left started";
}

TEST_F(PerfCounters, CollectorInAnotherProcessReadsWholeChangesUnderTheMutex) {
  constexpr int kReads = 200;
  Signal started, enough, finished;
  // The collector waits for the signal because the named objects do not exist until the service
  // has started. Each failed check returns its own number, so the value from Join() tells which
  // one it was.
  Peer collector([&] {
    if (!started.Await()) return 1;
    Collector c;
    if (c.view == nullptr || !c.mutex) return 2;
    DWORD last = 0;
    for (int reads = 1;; ++reads) {
      // Sampled before the block is read, so the last pass still reads the values once after the
      // service has stopped changing them.
      bool done = finished.Await(0);
      if (WaitForSingleObject(c.mutex.get(), 10000) != WAIT_OBJECT_0) return 3;
      bool whole = c.Get32(0) == 0x47575011 && c.Get32(4) == 1;
      // The counter block begins at 248 + 64 = 312 with its length, so the four values follow at
      // 316, 320, 324 and 328.
      DWORD values[4] = {c.Get32(316), c.Get32(320), c.Get32(324), c.Get32(328)};
      // The values are copied first and compared only after the release, so no failed comparison
      // leaves the process while it holds the mutex.
      ReleaseMutex(c.mutex.get());
      if (!whole) return 4;
      for (DWORD v : values) {
        if (v != values[0]) return 5;  // half a change seen
      }
      // The service only ever adds, so a smaller value than in the previous read would mean that
      // the reads are out of order.
      if (values[0] < last) return 6;
      last = values[0];
      if (reads == kReads) enough.Raise();
      if (done) break;
    }
    return last > 0 ? 0 : 7;
  });
  ASSERT_EQ(StartGatewayCounters(), S_OK);
  started.Raise();
  bool collected = false;
  // The unsigned difference stays right even if the tick count wraps to 0, and the limit of 20
  // seconds ends the loop if the collector never gets through its reads.
  for (DWORD start = GetTickCount(); !collected && GetTickCount() - start < 20000;) {
    // The lock spans all four increments, so a collector sees either none of them or all of them.
    ASSERT_EQ(HrLockPerf(), S_OK);
    for (ULONG i = 0; i < 4; ++i) {
      ASSERT_EQ(PerfCounterAt(i)->HrIncrement(), S_OK);
      // The pause comes between the second and third counter, when the values may stand at 5, 5,
      // 4, 4. A collector that got in without the mutex would have time to see that.
      if (i == 1) {
        std::atomic<int> spin{0};  // a change takes a while
        while (spin.fetch_add(1, std::memory_order_relaxed) < 20000) {
        }
      }
    }
    ASSERT_EQ(HrUnlockPerf(), S_OK);
    collected = enough.Await(0);
  }
  // Raised even if the time ran out, because the collector leaves its loop only after this signal
  // and Join() waits for it.
  finished.Raise();
  EXPECT_TRUE(collected);
  EXPECT_EQ(collector.Join(), 0);
}

TEST_F(PerfCounters, StartAfterAHolderDiedTakesTheAbandonedMutexAndRebuilds) {
  Signal go;
  Peer dying([&] {
    if (!go.Await()) return 1;
    UniqueHandle mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kMutexName));
    UniqueHandle mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMappingName));
    if (!mutex || !mapping || WaitForSingleObject(mutex.get(), 1000) != WAIT_OBJECT_0) return 2;
    // A length of 0 maps the whole block, with write access so that it can be damaged.
    auto* view = static_cast<BYTE*>(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr) return 3;
    // Offset 4 is the ready flag. The 50 bytes from offset 100 fall within the counter
    // definitions, so a start that only set the flag again would still leave a wrong block.
    std::memset(view + 4, 0, 4);  // half way through a rebuild...
    std::memset(view + 100, 0xEE, 50);
    ::_exit(0);  // ...and gone, holding the mutex
  });
  ASSERT_EQ(StartGatewayCounters(), S_OK);
  Collector collector;  // keeps the objects while the service is away
  ASSERT_NE(collector.view, nullptr);
  // The service lets go before the other process is told to proceed, so that process can take the
  // mutex and die as its owner.
  ASSERT_EQ(HrPerfShutdown(), S_OK);
  go.Raise();
  ASSERT_EQ(dying.Join(), 0);
  // Confirms that the damage is visible in the shared block, so the comparison after the restart
  // really tests a rebuild.
  EXPECT_EQ(collector.Get32(4), 0u);

  // The first wait for a mutex whose owner died returns WAIT_ABANDONED, which still grants
  // ownership. The start has to accept that as success.
  ASSERT_EQ(StartGatewayCounters(), S_OK);
  EXPECT_EQ(std::vector<BYTE>(collector.view, collector.view + 332), kExpectedBlock);
  // The start has to release the mutex it took over; after that a wait no longer reports it as
  // abandoned.
  EXPECT_EQ(WaitFromOtherThread(collector.mutex.get()), WAIT_OBJECT_0);
}

}  // namespace
