// Settings file, translation table and ASCII normaliser of MLSESS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "msmail/session/settings.h"
#include "msmail/session/tests/session_fixture.h"

namespace {

using mlsess::IdentityTable;
using mlsess::MsMailSettings;
using mlsess::SettingsFromLines;

// Pins down the rules by which settings text becomes a settings record. Parse splits a text into
// lines and applies a table that changes nothing, so a failed check points at the parsing rules
// and not at translation. One later test swaps in a table of its own to show where translation
// takes part. The remaining tests put files under kit/ and read them back by bare name, covering
// error codes and which file name wins.
MsMailSettings Parse(const std::string& text, bool* found = nullptr) {
  return SettingsFromLines(mlsess::SplitTextLines(text), IdentityTable(), found);
}

TEST(NormalizeLineAscii, DropsControlsAndBlanksAndUppercasesAscii) {
  std::string s = " a-b c\t";
  mlsess::NormalizeLineAscii(s);
  EXPECT_EQ(s, "A-BC");
  // Bytes from 0x80 up pass through unchanged, 0x01 is dropped and z becomes Z, so four bytes
  // remain of five.
  std::string high = "\x80\xe4\xff\x01z";
  mlsess::NormalizeLineAscii(high);
  EXPECT_EQ(high,
            "\x80\xe4\xff"
            "Z");
}

TEST(Settings, DefaultsWithoutHeaderOrWithBlankLineAfterIt) {
  // Three ways to end up with defaults: keys with no header above them, a blank line that closes
  // the section before DIR is reached, and no text at all.
  for (const char* text : {"DIR=X\r\nINT=5\r\n", "[MSMAIL]\r\n\r\nDIR=X\r\n", ""}) {
    bool found = true;
    MsMailSettings s = Parse(text, &found);
    EXPECT_EQ(s.dir, "");
    EXPECT_EQ(s.interval, 1);
    EXPECT_FALSE(s.ihk);
    EXPECT_EQ(s.maildata, "M:\\");
    EXPECT_EQ(s.lastName, "1");
    EXPECT_EQ(s.firstName, "2");
    EXPECT_EQ(s.organization, "0");
    EXPECT_TRUE(s.channels.empty());
  }
}

TEST(Settings, KeysAreNormalisedAndRecognised) {
  // DIR=wrong is skipped because it stands before the header. The [next] line does not end the
  // section, so LASTNAME below it still counts, while the blank line does, so INT=9 is never
  // applied.
  MsMailSettings s = Parse(
      "[other]\r\nDIR=wrong\r\n"
      " [ msmail ] \r\n"
      "dir = c:\\gates\\msmail\r\n"
      "int = 5\r\n"
      "IHK=ONLY\r\n"
      "admin=Boss\r\n"
      "pw=secret\r\n"
      "MAILDATA=n:\\po\r\n"
      "CHANNEL=MHS\r\n"
      "CHANNEL=ABCDEFGHIJKLMNOPQRSTUVWXY\r\n"
      "GATENAME=NET-PO {main gateway}\r\n"
      "ADDRESSSERVER=NET-PO{x}NET2-PO2\r\n"
      "[next]\r\n"
      "LASTNAME=2\r\n"
      "FIRSTNAME=1\r\n"
      "ORGANIZATION=sales\r\n"
      "\r\n"
      "INT=9\r\n");
  EXPECT_EQ(s.dir, "C:\\GATES\\MSMAIL");
  EXPECT_EQ(s.interval, 5);
  EXPECT_TRUE(s.ihk);
  EXPECT_EQ(s.admin, "BOSS");
  EXPECT_EQ(s.pw, "SECRET");
  EXPECT_EQ(s.maildata, "N:\\PO");
  // The second name is 25 letters long and is cut to 21, A to U. Gate names and the address server
  // below end at the opening brace.
  EXPECT_EQ(s.channels, (std::vector<std::string>{"MHS", "ABCDEFGHIJKLMNOPQRSTU"}));
  EXPECT_EQ(s.gateNames, (std::vector<std::string>{"NET-PO"}));
  EXPECT_EQ(s.addressServer, "NET-PO");
  EXPECT_EQ(s.lastName, "2");
  EXPECT_EQ(s.firstName, "1");
  EXPECT_EQ(s.organization, "SALES");
  EXPECT_EQ(mlsess::AdminArgument(s), "-aBOSS:SECRET");
  EXPECT_EQ(mlsess::MailDrive(s), "N");
}

TEST(Settings, ValueRulesTable) {
  // A number that does not parse whole or does not fit 16 bits gives 0, not the default 1, as 5X,
  // 40000 and the empty value show. PW= is also recognised inside a line, yet the value starts at
  // the fourth character, so XPW=ABC yields =ABC.
  struct Case {
    const char* line;
    std::int16_t interval;
    bool ihk;
    const char* pw;
  } cases[] = {
      {"INT=5X", 0, false, ""},  {"INT=-3", -3, false, ""}, {"INT=40000", 0, false, ""},   {"INT=", 0, false, ""},
      {"IHK=OFF", 1, false, ""}, {"IHK=ON", 1, true, ""},   {"XPW=ABC", 1, false, "=ABC"}, {"PW=", 1, false, ""},
  };
  for (const auto& c : cases) {
    MsMailSettings s = Parse(std::string("[MSMAIL]\r\n") + c.line + "\r\n");
    EXPECT_EQ(s.interval, c.interval) << c.line;
    EXPECT_EQ(s.ihk, c.ihk) << c.line;
    EXPECT_EQ(s.pw, c.pw) << c.line;
  }
}

TEST(Settings, LaterLineReplacesAndListsStopAtTheirLimits) {
  std::string text = "[MSMAIL]\r\nDIR=A\r\nDIR=B\r\n";
  // The names run from C0 to C104. The first 100 are kept and the surplus is dropped, so the last
  // one is C99.
  for (int i = 0; i < 105; ++i) text += "CHANNEL=C" + std::to_string(i) + "\r\n";
  MsMailSettings s = Parse(text);
  EXPECT_EQ(s.dir, "B");
  ASSERT_EQ(s.channels.size(), 100u);
  EXPECT_EQ(s.channels.back(), "C99");
}

TEST(Settings, LongLinesAreCutTo255) {
  MsMailSettings s = Parse("[MSMAIL]\r\nDIR=" + std::string(300, 'x') + "\r\n");
  // The cut counts the key as well: 255 less the four characters of DIR= leaves 251.
  EXPECT_EQ(s.dir, std::string(251, 'X'));
}

TEST(Settings, TranslationAppliesInsideTheSectionOnly) {
  mlsess::TranslationTable t = IdentityTable();
  t['a'] = 'b';
  t['['] = '(';  // would hide the header if the search translated
  MsMailSettings s = SettingsFromLines(mlsess::SplitTextLines("[msmail]\r\nDIR=a:\\x\r\n"), t);
  // Translation comes before uppercasing: a becomes b, then B. In the other order the entry for
  // lowercase a would never be met.
  EXPECT_EQ(s.dir, "B:\\X");
}

class SettingsFileTest : public SessionTest {};

// A table built by hand: identity except 'a' -> 'b'.
std::string HandTable() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i == 0x61 ? 0x62 : i);
  return bytes;
}

TEST_F(SettingsFileTest, TableIsReadAsOneRecord) {
  Put("kit/UNIX.ICV", HandTable());
  mlsess::TranslationTable t{};
  ASSERT_EQ(mlsess::ReadTranslationTable("UNIX.ICV", &t), 0);
  EXPECT_EQ(t[0x61], 0x62);
  EXPECT_EQ(t[0x00], 0x00);
  EXPECT_EQ(t[0xFF], 0xFF);
  EXPECT_EQ(mlsess::TranslateLine("dir=a", t), "dir=b");
}

TEST_F(SettingsFileTest, TableFailures) {
  mlsess::TranslationTable t{};
  EXPECT_EQ(mlsess::ReadTranslationTable("UNIX.ICV", &t), 2);
  // One byte short of a full record is already an error, 38, whereas the absent file above gives
  // 2.
  Put("kit/UNIX.ICV", HandTable().substr(0, 255));
  EXPECT_EQ(mlsess::ReadTranslationTable("UNIX.ICV", &t), 38);
}

TEST_F(SettingsFileTest, ReadOnlyTableServes) {
  Put("kit/UNIX.ICV", HandTable());
  ::chmod((root_ / "kit/UNIX.ICV").c_str(), 0444);
  mlsess::TranslationTable t{};
  ASSERT_EQ(mlsess::ReadTranslationTable("UNIX.ICV", &t), 0);
  EXPECT_EQ(t[0x61], 0x62);
}

TEST_F(SettingsFileTest, ZavidFirstThenZel3) {
  MsMailSettings s;
  EXPECT_EQ(mlsess::ReadSettingsFile(IdentityTable(), &s), 2);
  Put("kit/ZEL3.INI", "[MSMAIL]\r\nDIR=THREE\r\n");
  ASSERT_EQ(mlsess::ReadSettingsFile(IdentityTable(), &s), 0);
  EXPECT_EQ(s.dir, "THREE");
  // Both files now exist and the lowercase zavid.ini is preferred over ZEL3.INI. The same record
  // is reused, so its earlier THREE must be replaced.
  Put("kit/zavid.ini", "[MSMAIL]\r\nDIR=ZAVID\r\n");
  ASSERT_EQ(mlsess::ReadSettingsFile(IdentityTable(), &s), 0);
  EXPECT_EQ(s.dir, "ZAVID");
}

}  // namespace
