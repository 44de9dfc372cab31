// The trailing sections and the settings file that switches them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "convout/outbound_converter.h"
#include "convout/settings.h"
#include "convout/tests/message_builder.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/tnef.h"
#include "platform/win32/registry.h"

using namespace zel::test;

namespace {

// Each test builds a message in memory, runs it through a real COutboundConverter and compares the
// text that comes out. The address book is made anew for each test. The section switches are not:
// they live outside the fixture, so a test sets the ones it needs before it converts.
class Sections : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zel::mapi::CreateAddressBook(addressBook_.put()), S_OK); }
  // Switches() refers to state that outlives a test. Both go back on here, so a test that turned
  // one off does not change what the next test in this process sees.
  void TearDown() override {
    zel::out::Switches().rtf = true;
    zel::out::Switches().tnef = true;
  }

  // Binds a fresh converter to the message and an in-memory stream, converts, and returns all the
  // bytes written. A failure is recorded but does not stop the test, so the caller then compares
  // whatever reached the stream. The class name is taken by value because HrBind is given a
  // pointer to writable characters.
  std::string Convert(IMessage* message, std::u16string messageClass, ULONG richInfo = 0) {
    ComPtr<IStream> output;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, output.put()), S_OK);
    COutboundConverter context;
    HRESULT hr = context.HrBind(messageClass.data(), richInfo, addressBook_.get(), message, output.get());
    // The conversion runs only after a successful bind; hr keeps the first failure for the check
    // below.
    if (SUCCEEDED(hr)) hr = context.HrConvert();
    EXPECT_EQ(hr, S_OK);
    return zel::mapi::MemoryStreamBytes(output.get());
  }

  // An IPM envelope with a content message, optionally with an RTF body
  // stored uncompressed ("MELA").
  ComPtr<IMessage> Ipm(const char* rtf = nullptr) {
    ComPtr<IMessage> envelope = NewMessage();
    Props env;
    env.Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM")
        .Str(PR_GATEWAY_ORIGINATOR_ADDRESS, "alice@zel")
        .Time(PR_GATEWAY_ARRIVAL_TIME, Utc(1997, 7, 5, 14, 3, 9));
    env.ApplyTo(envelope.get());
    SetRecipients(envelope.get(), {Recipient(MAPI_TO, "bob@x")});
    ComPtr<IMessage> content = AddContentMessage(envelope.get());
    Props props;
    props.Str(PR_MESSAGE_CLASS, "IPM.Note").Str(PR_SUBJECT, "s");
    if (rtf != nullptr) {
      std::string raw(rtf);
      std::string blob;
      // The first size counts everything after itself: the 12 header bytes that follow plus the
      // text. The second counts the text alone. For the 23-byte RTF used below they are 35 and 23,
      // and the whole property is 39 bytes.
      Put32(blob, static_cast<ULONG>(raw.size() + 12));
      Put32(blob, static_cast<ULONG>(raw.size()));
      blob += "MELA";
      Put32(blob, 0);
      props.Bin(PR_RTF_COMPRESSED, blob + raw);
    }
    props.ApplyTo(content.get());
    return envelope;
  }

  ComPtr<IAddrBook> addressBook_;
};

// Returns the text from the first occurrence of the marker, marker included, to the end of the
// file. A missing marker gives an empty string, so a comparison fails plainly instead of substr
// throwing.
std::string After(const std::string& file, const std::string& marker) {
  size_t at = file.find(marker);
  return at == std::string::npos ? std::string() : file.substr(at);
}

}  // namespace

TEST_F(Sections, RtfTextSectionCarriesTheRtfOrTheErrorLine) {
  // With TNEF off the RTF section is the last thing in the file. The exact comparisons below
  // therefore also show that nothing follows it.
  zel::out::Switches().tnef = false;
  std::string rtf = "{\\rtf1\\ansi Hello\\par }";
  EXPECT_EQ(After(Convert(Ipm(rtf.c_str()).get(), u"ENVELOPE.IPM"), "RTF-Text:"), "RTF-Text:\r\n" + rtf + "\r\n");
  EXPECT_EQ(After(Convert(Ipm().get(), u"ENVELOPE.IPM"), "RTF-Text:"), "RTF-Text:\r\nError 2:\r\n")
      << "no RTF: the section says so and the conversion succeeds";
}

TEST_F(Sections, TnefSectionEncodesTheEnvelopeLessTheGatewaysOwnTimes) {
  // With RTF off the file ends with the TNEF bytes, so all that follows the section heading can be
  // handed to the decoder as it is.
  zel::out::Switches().rtf = false;
  std::string file = Convert(Ipm().get(), u"ENVELOPE.IPM", 1);
  ASSERT_EQ(file.rfind("X-Tnef-Attach:MAPIMAIL.DAT\r\n", 0), 0u);
  // The colon after the name tells the section heading from the announcement, where the name is
  // followed directly by the line end.
  std::string tnef = After(file, "MAPIMAIL.DAT:\r\n");
  ASSERT_FALSE(tnef.empty());
  tnef = tnef.substr(std::string("MAPIMAIL.DAT:\r\n").size());
  ASSERT_GE(tnef.size(), 6u);
  EXPECT_EQ(tnef.substr(0, 4), std::string("\x78\x9F\x3E\x22", 4)) << "the TNEF signature";
  // The key is stored low byte first: 0x79 + 0x01 * 256 = 121 + 256 = 377. The decoder below is
  // opened with the same number.
  EXPECT_EQ(tnef.substr(4, 2), std::string("\x79\x01", 2)) << "key 377";

  ComPtr<IStream> stream;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(tnef, stream.put()), S_OK);
  ComPtr<IMessage> decoded = NewMessage();
  ComPtr<ITnef> reader;
  ASSERT_EQ(OpenTnefStreamEx(nullptr, stream.get(), const_cast<LPSTR>("MAPIMAIL.DAT"), TNEF_DECODE, decoded.get(), 377,
                             addressBook_.get(), reader.put()),
            S_OK);
  // An empty exclude list asks for every property, so one that is absent from the decoded message
  // was absent from the stream.
  SizedSPropTagArray(0, none) = {0, {}};
  LPSTnefProblemArray problems = nullptr;
  ASSERT_EQ(reader->ExtractProps(TNEF_PROP_EXCLUDE, LPSPropTagArrayOf(none), &problems), S_OK);
  MAPIFreeBuffer(problems);
  LPSPropValue value = nullptr;
  ASSERT_EQ(HrGetOneProp(decoded.get(), PR_GATEWAY_ORIGINATOR_ADDRESS, &value), S_OK);
  EXPECT_STREQ(value->Value.lpszA, "alice@zel");
  MAPIFreeBuffer(value);
  // Ipm() did set this time on the envelope, so not finding it here shows that the encoder left it
  // out.
  EXPECT_EQ(HrGetOneProp(decoded.get(), PR_GATEWAY_ARRIVAL_TIME, &value), MAPI_E_NOT_FOUND);
  ComPtr<IMAPITable> recipients;
  ASSERT_EQ(decoded->GetRecipientTable(0, recipients.put()), S_OK);
  ULONG rows = 0;
  ASSERT_EQ(recipients->GetRowCount(0, &rows), S_OK);
  EXPECT_EQ(rows, 1u) << "the recipient table travels too";
}

TEST_F(Sections, SwitchedOffTnefKeepsTheAnnouncementButWritesNoSection) {
  zel::out::Switches().rtf = false;
  zel::out::Switches().tnef = false;
  std::string file = Convert(Ipm().get(), u"ENVELOPE.IPM", 1);
  EXPECT_EQ(file.rfind("X-Tnef-Attach:MAPIMAIL.DAT\r\n", 0), 0u);
  // The announcement has no colon after the name, so only a section heading could match here.
  EXPECT_EQ(file.find("MAPIMAIL.DAT:"), std::string::npos);
}

namespace {
// Points ImagePath at a program in dir and writes RURIZ.ini beside it.
void Configure(const std::filesystem::path& dir, const std::string& ini) {
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // switches are read. Opening it also empties it, so nothing of the previous case remains, and
  // binary mode keeps the line ends as given.
  std::ofstream(dir / "RURIZ.ini", std::ios::binary) << ini;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string image = (dir / "ZEL3EAPI.EXE").string();
  // The size of a registry string includes its terminating zero, hence the + 1.
  ASSERT_EQ(RegSetValueExA(key, "ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                           static_cast<DWORD>(image.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}
}  // namespace

TEST(SectionSwitches, FollowTheSettingsFileBesideTheServiceProgram) {
  // Inside the test's machine folder, never beside the working directory.
  const char* machine = std::getenv("ZEL_MACHINE");
  auto dir = std::filesystem::absolute(std::filesystem::path(machine ? machine : "machine") / "switches-test");
  struct Case {
    const char* ini;
    bool rtf, tnef;
  } cases[] = {
      {"", true, true},                                      // defaults
      {"[Exchange]\r\nRTFFile=\r\n", false, true},           // empty: off
      {"[exchange]\r\nrtffile=   \r\n", false, true},        // blanks only, any case
      {"[Exchange]\r\nRTFFile=NOSUCH.RTF\r\n", true, true},  // the file need not exist
      {"[Exchange]\r\nWINMAIL=off\r\n", true, false},
      {"[Exchange]\r\nWINMAIL=NO\r\n", true, true},            // only OFF switches it off
      {"[Other]\r\nWINMAIL=OFF\r\nRTFFile=\r\n", true, true},  // another section counts for nothing
  };
  // All cases use the same folder, one after the other, so each reading must set both switches
  // afresh. The third case leaves rtf off and the fourth expects it on again, which fails if a
  // reading only ever switches off.
  for (const auto& c : cases) {
    Configure(dir, c.ini);
    zel::out::ReadSectionSwitches();
    EXPECT_EQ(zel::out::Switches().rtf.load(), c.rtf) << c.ini;
    EXPECT_EQ(zel::out::Switches().tnef.load(), c.tnef) << c.ini;
  }
  // This test does not use the Sections fixture, so it puts the switches back itself.
  zel::out::Switches().rtf = zel::out::Switches().tnef = true;
}
