// The conversion registration: its values byte for byte, its removal, and
// the round trip through the gateway's conversion engine, which must load
// what the installation library writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"

#if ZEL_EXCHINST_WITH_ENGINE
#include "gateway/conversion_engine.h"
#include "platform/mapi/stream.h"
#endif

using exchinst_test::ReadValues;
using exchinst_test::Value;
using namespace std::string_literals;

namespace {
const std::string kConversions = "Software\\Classes\\MAPI Conversions";
}  // namespace

TEST(Converter, RegistrationValuesAndTheirRemoval) {
  exchinst_test::DeleteTree(kConversions);
  std::vector<std::string> before = exchinst_test::Snapshot();
  ASSERT_EQ(HrInstallMessageConverter("zel_in.dll", "zel_in.dll", "ENVELOPE.IPM\0", "", "ZEL.INBOUND"), S_OK);
  ASSERT_EQ(
      HrInstallMessageConverter("zel_out.dll", "zel_out.dll", "ENVELOPE.IPM\0REPORT.IPM\0", nullptr, "ZEL.OUTBOUND"),
      S_OK);
  EXPECT_EQ(ReadValues(kConversions + "\\zel_in.dll\\GetTrivialVector"),
            (std::vector<Value>{{"Classes", REG_MULTI_SZ, "ENVELOPE.IPM\0\0"s},
                                {"Options", REG_SZ, "\0"s},
                                {"Point", REG_SZ, "ZEL.INBOUND\0"s}}));
  EXPECT_EQ(ReadValues(kConversions + "\\zel_out.dll\\GetTrivialVector"),
            (std::vector<Value>{{"Classes", REG_MULTI_SZ, "ENVELOPE.IPM\0REPORT.IPM\0\0"s},
                                {"Point", REG_SZ, "ZEL.OUTBOUND\0"s}}));

  ASSERT_EQ(HrRemoveMessageConverter("ZEL_IN.DLL"), S_OK);
  EXPECT_FALSE(exchinst_test::KeyExists(kConversions + "\\zel_in.dll"));
  EXPECT_TRUE(exchinst_test::KeyExists(kConversions + "\\zel_out.dll\\GetTrivialVector"));
  ASSERT_EQ(HrRemoveMessageConverter("zel_out.dll"), S_OK);
  EXPECT_EQ(HrRemoveMessageConverter("zel_out.dll"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  exchinst_test::DeleteTree(kConversions);
  EXPECT_EQ(exchinst_test::Snapshot(), before);
}

#if ZEL_EXCHINST_WITH_ENGINE
TEST(Converter, TheEngineLoadsWhatIsRegistered) {
  // The engine's test library under a name of our own; it writes its
  // Options into the destination, so the text shows which entry ran.
  // Copied beside and renamed over, so that a run loading the old copy keeps it whole.
  std::filesystem::path bin(ZEL_BINDIR);
  std::filesystem::path copy = bin / ("exchinst_conv.so." + std::to_string(::getpid()));
  std::filesystem::copy_file(bin / "zel_engine_converter.so", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(copy, bin / "exchinst_conv.so");
  exchinst_test::DeleteTree(kConversions);
  ASSERT_EQ(HrInstallMessageConverter("exchinst_conv.dll", "exchinst_conv.dll", "ENVELOPE.IPM\0", "from-setup",
                                      "ZEL.OUTBOUND"),
            S_OK);
  ConversionEngine* engine = nullptr;
  ASSERT_EQ(HrCreateConversionEngine(&engine), S_OK);

  ConversionRequest* request = nullptr;
  ASSERT_EQ(HrNewConversion(nullptr, &request), S_OK);
  zel::mapi::ComPtr<IStream> out;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
  char type[] = "ZEL";
  GatewayData data{0, type};
  ConversionEnvironment env{1, u"ZEL.OUTBOUND", nullptr, 0, nullptr, &data};
  std::u16string messageClass = u"ENVELOPE.IPM.NOTE";
  ULONG status = 99;
  EXPECT_EQ(HrConvert(request, &env, messageClass.data(), nullptr, out.get(), &status), S_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(out.get()), "from-setup;");
  FreeConversion(request);
  DestroyConversionEngine(engine);

  ASSERT_EQ(HrRemoveMessageConverter("exchinst_conv.dll"), S_OK);
  EXPECT_FALSE(exchinst_test::KeyExists(kConversions + "\\exchinst_conv.dll"));
}
#endif
