// The INF reader on hand-written files.
#include "platform/setupkit/inf.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/win32/files.h"

namespace {

using zel::win32::HostPath;

using zel::setupkit::InfFile;

// Checks the INF reader on one text that packs its syntax together, first through InfFile::Parse
// and then through the toolkit calls that work on the opened file. The text has padded fields and
// section names, a semicolon both as a comment and inside quotes, doubled quotes, and a 0x1A byte
// before a last section.
constexpr char kInf[] =
    "; setup of the gateway\r\n"
    "[Gateway]\r\n"
    "1, zel3eapi.exe, SIZE=40960\r\n"
    "  1 ,  readme.txt , RENAME=zel3e.txt ; the notes\r\n"
    "\r\n"
    "[ Strings ]\r\n"
    "Title = \"ZEL Gateway; Setup\", 2\r\n"
    "Quote = \"say \"\"hi\"\"\"\r\n"
    "\x1A[Ignored]\r\n";

TEST(Inf, SectionsLinesKeysAndQuotedFields) {
  std::string error;
  auto inf = InfFile::Parse(kInf, &error);
  ASSERT_TRUE(inf) << error;
  // The 0x1A byte ends the text, so [Ignored] is not a third section.
  ASSERT_EQ(inf->Sections().size(), 2u);
  // Section names are found regardless of case, and the blanks inside [ Strings ] do not count.
  const auto* gateway = inf->Section("GATEWAY");
  ASSERT_NE(gateway, nullptr);
  ASSERT_EQ(gateway->lines.size(), 2u);
  // Blanks around fields are dropped, and so is the comment after the semicolon.
  EXPECT_EQ(gateway->lines[1].fields, (std::vector<std::string>{"1", "readme.txt", "RENAME=zel3e.txt"}));
  const auto* strings = inf->Section("strings");
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings->lines[0].key, "Title");
  // Inside quotes the semicolon is text, and the key before = is not among the fields.
  EXPECT_EQ(strings->lines[0].fields, (std::vector<std::string>{"ZEL Gateway; Setup", "2"}));
  EXPECT_EQ(strings->lines[1].fields, (std::vector<std::string>{"say \"hi\""}));
  EXPECT_EQ(inf->Section("Ignored"), nullptr);

  auto file = zel::setupkit::ParseFileLine(gateway->lines[0]);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->source, "zel3eapi.exe");
  EXPECT_EQ(file->size, 40960);
  auto renamed = zel::setupkit::ParseFileLine(gateway->lines[1]);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->rename, "zel3e.txt");
  // A line with a key and a title does not describe a file.
  EXPECT_FALSE(zel::setupkit::ParseFileLine(strings->lines[0]));
}

TEST(Inf, BadFilesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Open\r\n", "line 1: section name without ']'"},
      {"1, a.exe\r\n", "line 1: line outside any section"},
      {"[S]\r\n1, \"a.exe\r\n", "line 2: quote not closed"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(InfFile::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Inf, OpenedFileAnswersTheToolkitCalls) {
  std::string path = "C:\\infs\\zel3eset.inf";
  std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path());
  // Binary mode keeps the CR LF pairs and the 0x1A byte exactly as written.
  std::ofstream(HostPath(path), std::ios::binary) << kInf;
  ASSERT_TRUE(FOpenInf(path.c_str(), TRUE, FALSE));
  EXPECT_EQ(CLinesFromInfSection("gateway"), 2);
  EXPECT_EQ(CLinesFromInfSection("none"), 0);
  char buffer[32];
  // Field 1 is the first one after the key, and the 18 characters do not include the NUL.
  EXPECT_EQ(CbGetInfSectionKeyField("Strings", "title", 1, buffer, sizeof buffer), 18u);
  EXPECT_STREQ(buffer, "ZEL Gateway; Setup");
  EXPECT_FALSE(FOpenInf("C:\\infs\\missing.inf", TRUE, FALSE));
  EXPECT_NE(zel::setupkit::OpenedInf(), nullptr);  // the open one stays
}

}  // namespace
