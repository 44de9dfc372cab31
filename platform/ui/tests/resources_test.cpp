// Resources by id and language: string table blocks, templates, the walk
// over every resource, and LoadStringA in the thread's language.
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/modal.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;
using zel::ui::StringTableEntry;

// Registers one small module with dialogs, an icon and strings in two languages, then reads it
// back by exact language, by the thread's language, as raw bytes and by enumeration. The fixture's
// member address is the module handle, as long as it stays registered. The enumeration callbacks
// nest, type to name to language, and hand one Walk down through their parameter. The last test
// runs a modal dialog with a scripted user in place of a person.
constexpr DialogItemTemplate kItems[] = {{ControlKind::DefaultButton, IDOK, "OK", 4, 4, 40, 14}};
// Both templates have id 129 and differ in language, so a lookup by id alone has to choose between
// them.
constexpr DialogTemplate kDialogs[] = {
    {129, "Dialog", "MS Sans Serif", 8, 0, 0, 100, 40, kItems, WS_VISIBLE, LANG_ENGLISH},
    {129, "Dialog (GER)", "MS Sans Serif", 8, 0, 0, 100, 40, kItems, WS_VISIBLE, LANG_GERMAN},
};
// Strings are stored in blocks of sixteen, numbered id / 16 + 1: string 1 is in block 1 and string
// 17 in block 2. String 17 has no German form.
constexpr StringTableEntry kStrings[] = {
    {LANG_ENGLISH, 1, "Options"},
    {LANG_ENGLISH, 17, "\xC4rger"},  // code page 1252 A with diaeresis
    {LANG_GERMAN, 1, "Options (GER)"},
};
constexpr WORD kIcons[] = {1011};

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { zel::ui::RegisterModuleResources(&module_, {kDialogs, kIcons, {}, kStrings}); }
  void TearDown() override {
    zel::ui::UnregisterModuleResources(&module_);
    // The language belongs to the thread and would outlast the test that set it.
    SetThreadUILanguage(0x0409);
  }
  int module_ = 0;
};

TEST_F(ResourcesTest, AStringBlockHoldsSixteenCountedUtf16Entries) {
  // The name is the number of a block, not the id of a string; block 1 holds ids 0 to 15.
  HRSRC found = FindResourceExA(&module_, RT_STRING, MAKEINTRESOURCEA(1), LANG_ENGLISH);
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(&module_, found)));
  // Entry 0 empty; entry 1 "Options" (7 characters); 14 empty entries.
  std::vector<BYTE> expected{0, 0, 7, 0, 'O', 0, 'p', 0, 't', 0, 'i', 0, 'o', 0, 'n', 0, 's', 0};
  // Each empty entry is a zero count of two bytes, so 18 + 28 = 46 bytes in all.
  expected.resize(expected.size() + 14 * 2, 0);
  ASSERT_EQ(SizeofResource(&module_, found), expected.size());
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + expected.size()), expected);
  EXPECT_EQ(FindResourceExA(&module_, RT_STRING, MAKEINTRESOURCEA(1), LANG_FRENCH), nullptr);
  std::string text;
  EXPECT_TRUE(zel::ui::LoadStringInLanguage(&module_, 17, LANG_ENGLISH, &text));
  EXPECT_EQ(text, "\xC4rger");
  // A lookup with a named language does not fall back on English.
  EXPECT_FALSE(zel::ui::LoadStringInLanguage(&module_, 17, LANG_GERMAN, &text));
}

TEST_F(ResourcesTest, TemplatesAndStringsFollowTheThreadsLanguage) {
  EXPECT_STREQ(zel::ui::FindDialogTemplate(&module_, 129, LANG_GERMAN)->caption, "Dialog (GER)");
  EXPECT_EQ(zel::ui::FindDialogTemplate(&module_, 129, LANG_FRENCH), nullptr);
  char text[32];
  // The low ten bits of the id give the primary language: 0x0407 is 7, German. 0x040C is French,
  // which the module lacks, so English answers.
  struct Case {
    LANGID ui;
    const char* caption;
    const char* string;
  } cases[] = {{0x0407, "Dialog (GER)", "Options (GER)"}, {0x040C, "Dialog", "Options"}, {0x0409, "Dialog", "Options"}};
  for (const auto& c : cases) {
    SetThreadUILanguage(c.ui);
    EXPECT_STREQ(zel::ui::FindDialogTemplate(&module_, 129)->caption, c.caption) << c.ui;
    EXPECT_EQ(LoadStringA(&module_, 1, text, sizeof text), static_cast<int>(std::strlen(c.string)));
    EXPECT_STREQ(text, c.string);
  }
  EXPECT_EQ(LoadStringA(&module_, 2, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // Room for 4 means three characters and the terminator.
  EXPECT_EQ(LoadStringA(&module_, 1, text, 4), 3);  // cut to the buffer
  EXPECT_STREQ(text, "Opt");
}

struct Walk {
  std::vector<std::string> seen;
};

// Type and name are integer ids carried in pointers, so they are printed as numbers and must not
// be read as strings.
BOOL OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
  reinterpret_cast<Walk*>(param)->seen.push_back(std::to_string(reinterpret_cast<ULONG_PTR>(type)) + "/" +
                                                 std::to_string(reinterpret_cast<ULONG_PTR>(name)) + "/" +
                                                 std::to_string(language));
  return TRUE;
}
BOOL OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  return EnumResourceLanguagesA(module, type, name, &OnLanguage, param);
}
BOOL OnType(HMODULE module, LPSTR type, LONG_PTR param) { return EnumResourceNamesA(module, type, &OnName, param); }

TEST_F(ResourcesTest, TheWalkGoesTypeByTypeAndNameByName) {
  Walk walk;
  ASSERT_TRUE(EnumResourceTypesA(&module_, &OnType, reinterpret_cast<LONG_PTR>(&walk)));
  // Types 5, 6 and 14 are dialogs, string blocks and icon groups. German, 7, comes before English,
  // 9, though it was registered after it. The icon has the neutral language 0.
  EXPECT_EQ(walk.seen, (std::vector<std::string>{"5/129/7", "5/129/9", "6/1/7", "6/1/9", "6/2/9", "14/1011/0"}));
  int other = 0;
  EXPECT_FALSE(EnumResourceTypesA(&other, &OnType, reinterpret_cast<LONG_PTR>(&walk)));
}

INT_PTR Ender(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(dialog, 7);
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(ResourcesTest, AModalDialogRunsUntilItEnds) {
  zel::ui::ForceFace(zel::ui::FaceKind::Headless);
  int turns = 0;
  // Returns whether the key was taken. The lambda refers to the local turns, so it must be removed
  // before the test returns.
  zel::ui::SetHeadlessUser([&](HWND window) {
    ++turns;
    return zel::ui::PressKey(window, zel::ui::Key::Enter) != FALSE;
  });
  // Enter presses the default button, its IDOK command reaches Ender, and the 7 given to EndDialog
  // becomes the result.
  EXPECT_EQ(DialogBoxParamA(&module_, MAKEINTRESOURCEA(129), nullptr, &Ender, 0), 7);
  EXPECT_EQ(turns, 1);
  zel::ui::SetHeadlessUser(nullptr);
  // Nobody to answer: the loop gives up instead of waiting for ever.
  EXPECT_EQ(DialogBoxParamA(&module_, MAKEINTRESOURCEA(129), nullptr, &Ender, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
}

}  // namespace
