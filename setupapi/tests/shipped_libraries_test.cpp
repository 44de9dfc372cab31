// The two libraries setup installs beside the kit's deliverables: the
// counter library reading the block the gateway service publishes, and the
// proxy generator with the version setup compares.
#include <gtest/gtest.h>

#include <string>

#include "gateway/perf_counters.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"
#include "setupapi/system_helpers.h"

namespace {

using Open = DWORD (*)(LPWSTR);
using Collect = DWORD (*)(LPWSTR, LPVOID*, LPDWORD, LPDWORD);
using Close = DWORD (*)();
using Generate = DWORD (*)(LPCSTR, LPCSTR, LPSTR, DWORD);

// Each byte is widened to DWORD before its shift, so a top byte of 0x80 or more never reaches the
// sign bit of an int. Bytes 34 01 00 00 give 0x134, which is 308.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Hands over the value's four raw bytes as a string. The explicit length of 4 keeps zero bytes
// that a C string would end at.
void SetDword(const std::string& path, const char* name, DWORD value) {
  exchinst_test::SetString(path, name, std::string(reinterpret_cast<const char*>(&value), 4), REG_DWORD);
}

TEST(CounterLibrary, CollectsTheObjectTheServicePublishes) {
  HMODULE library = LoadLibraryA("zel3eper.dll");
  ASSERT_NE(library, nullptr);
  auto open = reinterpret_cast<Open>(GetProcAddress(library, "OpenGatewayPerformanceData"));
  auto collect = reinterpret_cast<Collect>(GetProcAddress(library, "CollectGatewayPerformanceData"));
  auto close = reinterpret_cast<Close>(GetProcAddress(library, "CloseGatewayPerformanceData"));
  ASSERT_TRUE(open && collect && close);
  BYTE buffer[1024] = {};
  LPVOID at = buffer;
  // The 9 is a marker: the 0 expected below shows that collect wrote the count itself.
  DWORD bytes = sizeof buffer, objects = 9;
  EXPECT_EQ(open(nullptr), ERROR_SUCCESS);
  EXPECT_EQ(collect(nullptr, &at, &bytes, &objects), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 0u) << "no service, no object";
  EXPECT_EQ(objects, 0u);

  // The service's counters, as setup registers and loads them.
  ASSERT_EQ(
      HrInstallServicePerfMon("ZEL Gateway Service", "ZEL Exchange API", "zel3eper.dll", "OpenGatewayPerformanceData",
                              "CollectGatewayPerformanceData", "CloseGatewayPerformanceData"),
      S_OK);
  const std::string performance = "SYSTEM\\CurrentControlSet\\Services\\ZEL Exchange API\\Performance";
  // The object and its four counters take two numbers each, names even and help odd: names run
  // from 2000 to 2000 + 2 * 4 = 2008, help from 2001 to 2009. The indexes checked in the block
  // below rest on these values.
  SetDword(performance, "First Counter", 2000);
  SetDword(performance, "First Help", 2001);
  SetDword(performance, "Last Counter", 2008);
  SetDword(performance, "Last Help", 2009);
  ASSERT_EQ(HrPerfInit(0, kPerfObjectClass, kPerfServiceName, kPerfObjectTitleOffset, kPerfDetailLevel,
                       kPerfDefaultCounter, 4, kGatewayPerfCounters),
            S_OK);
  // 100 bytes cannot hold the 308-byte object. The refused call must leave the pointer where it
  // was, because the next call writes through it.
  bytes = 100;
  EXPECT_EQ(collect(nullptr, &at, &bytes, &objects), 234u) << "ERROR_MORE_DATA for a buffer too small";
  EXPECT_EQ(at, buffer);
  // The size is both input and output, so it is set again before each call that needs the whole
  // buffer.
  bytes = sizeof buffer;
  EXPECT_EQ(collect(nullptr, &at, &bytes, &objects), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 308u);
  EXPECT_EQ(objects, 1u);
  EXPECT_EQ(at, buffer + 308);
  EXPECT_EQ(Le32(buffer + 0), 308u);        // TotalByteLength
  // The 64-byte header and four counter definitions of 40 bytes make 224. The remaining 84 bytes
  // hold the instance with its name and the counter values.
  EXPECT_EQ(Le32(buffer + 4), 224u);        // DefinitionLength
  EXPECT_EQ(Le32(buffer + 8), 64u);         // HeaderLength
  EXPECT_EQ(Le32(buffer + 12), 2000u);      // the object's name index
  EXPECT_EQ(Le32(buffer + 64 + 4), 2002u);  // the first counter's name index
  const std::u16string name = u"ZEL Gateway Service";
  // The instance begins where the definitions end, at 224. Its fixed part is 24 bytes long and the
  // UTF-16 name follows.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer + 224 + 24), name.size()), name);
  EXPECT_EQ(close(), ERROR_SUCCESS);
  EXPECT_EQ(HrPerfShutdown(), S_OK);
  FreeLibrary(library);
}

TEST(ProxyGenerator, CarriesItsVersionAndFormsAnAddress) {
  LPVOID block = nullptr;
  ASSERT_EQ(zel::setup::HrReadVersionInfo((std::string(ZEL_SETUP_FOLDER) + "/zel3eprx.dll").c_str(), &block), S_OK);
  DWORD high = 0, low = 0;
  EXPECT_TRUE(zel::setup::FFixedFileVersion(block, &high, &low));
  // Each half packs two 16-bit numbers, so the two together read as version 4.0.1.0.
  EXPECT_EQ(high, 0x00040000u);
  EXPECT_EQ(low, 0x00010000u);
  // The block belongs to the caller once the read has succeeded.
  GlobalFree(block);

  HMODULE library = LoadLibraryA("zel3eprx.dll");
  ASSERT_NE(library, nullptr);
  auto generate = reinterpret_cast<Generate>(GetProcAddress(library, "GenerateProxy"));
  ASSERT_NE(generate, nullptr);
  char address[32];
  // The mailbox name goes in before the '@'. The result counts 20 characters without the NUL, so
  // the smallest buffer that works is 21 bytes.
  EXPECT_EQ(generate("ZEL:@ SITE/ORG", "ASMITH", address, sizeof address), 20u);
  EXPECT_STREQ(address, "ZEL:ASMITH@ SITE/ORG");
  EXPECT_EQ(generate("ZEL:@ SITE/ORG", "ASMITH", address, 20), 0u) << "no room for the NUL";
  EXPECT_EQ(generate("@ SITE/ORG", "ASMITH", address, sizeof address), 0u) << "no type";
  FreeLibrary(library);
}

}  // namespace
