// The gateway page in the administrator host, headless: ZEL3EADM loaded by
// name as the host loads it, against the machine's real directory, read
// back with the gateway service's settings block reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/tests/gateway_objects_fixture.h"
#include "gateway/settings_block.h"
#include "platform/adminhost/property_sheet.h"
#include "platform/mapi/buffer.h"
#include "platform/ui/layout.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/win32/module.h"

namespace {

using zel::adminhost::Account;
using zel::adminhost::PropertySheet;
using zel::adminhost::SheetOptions;
using zel::admintest::Block;
using zel::admintest::GatewayObjects;
using zel::admintest::kGatewayDn;
using zel::admintest::Settings;

// Drives the property sheet as an administrator would, by selecting tabs, typing into controls and
// pressing buttons, and then checks the message boxes, the focus and the block left in the
// directory. GatewayPageTest stores a default block before each test; OpenOptions opens the sheet
// on it and keeps the Options page window that Text and the checks work on. Apply goes through the
// sheet's own button, after which Stored parses the directory's block with the service's reader.
// ExtensionTableTest leaves the sheet out and calls the library's function table directly.
constexpr const char* kRestart = "Your changes will not take affect until you restart the gateway.";
constexpr const char* kThreads = "Thread count must be between 1 and 20.";
constexpr const char* kBatch = "There must be at least one message per thread.";
constexpr const char* kSleep = "The sleep interval must be five minutes or less.";
constexpr const char* kBlank = "Data field must not be blank.";

// The settings as the service takes them from the stored block.
struct Stored {
  ULONG count = 0;
  LPSPropValue values = nullptr;
  GatewaySettings settings;
  // Holds the first failure, whether from parsing the block or from taking the settings out of it.
  // Check it before relying on settings.
  HRESULT hr = E_FAIL;
  // Reads the directory once, on construction, so a Stored must be declared after the Apply or OK
  // whose result it is to show.
  Stored() {
    std::string block = GatewayObjects::StoredBlock();
    hr = HrReadExtensionData(static_cast<ULONG>(block.size()), reinterpret_cast<const BYTE*>(block.data()), nullptr,
                             &count, &values);
    if (SUCCEEDED(hr)) hr = HrGetGatewaySettings(count, values, &settings);
  }
  // The buffer lives as long as the object, so the tests read the string pointers in settings
  // while values is still allocated.
  ~Stored() {
    if (values) MAPIFreeBuffer(values);
  }
};

class GatewayPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::ui::ForceFace(zel::ui::FaceKind::Headless);
    // The recorded boxes and help calls outlive a single test. Without clearing them, a test that
    // compares the whole list would also see those of the test before.
    zel::ui::ClearMessageBoxes();
    zel::ui::ClearWinHelpCalls();
    // Answers each box with OK at once, since nobody is there to press a button.
    zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall&) { return IDOK; });
    GatewayObjects::Create({Block(Settings{})});
  }
  void TearDown() override {
    // The sheet goes first, while the hook is still set, so that a box raised during closing would
    // still be answered.
    sheet_.reset();
    zel::ui::SetMessageBoxHook(nullptr);
  }

  // Opens the sheet and shows the Options page.
  HWND OpenOptions(LANGID language = 0x0409, Account account = Account{"root", true}) {
    SheetOptions options;
    options.language = language;
    options.account = account;
    // Closes the previous sheet before the next one opens. The assignment alone would open the new
    // sheet while the old one still existed.
    sheet_.reset();
    sheet_ = PropertySheet::Open(kGatewayDn, options, nullptr);
    if (!sheet_) return nullptr;
    // The extension's page comes after the standard ones, so taking the last index finds it
    // without counting how many of those are shown.
    const int last = sheet_->PageCount() - 1;
    if (!zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, last)) return nullptr;
    page_ = sheet_->PageWindow(last);
    return page_;
  }
  // Reads at most 255 characters. The buffer starts zeroed, so a control that yields nothing gives
  // an empty string.
  std::string Text(int id) {
    char buffer[256] = {};
    GetDlgItemTextA(page_, id, buffer, sizeof buffer);
    return buffer;
  }
  // Returns the boxes since the last clear, in order, so comparing the whole vector also proves
  // that no further box appeared.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& b : zel::ui::ShownMessageBoxes()) texts.push_back(b.text);
    return texts;
  }
  // Tells whether the button took the press, not whether the save succeeded: a page that refuses
  // its values still gives true here.
  bool Apply() { return zel::ui::PressButton(sheet_->Window(), zel::adminhost::IDC_APPLY) != FALSE; }

  std::unique_ptr<PropertySheet> sheet_;
  // Belongs to the sheet in sheet_ and is replaced by each OpenOptions, so a handle kept from an
  // earlier call must not be used.
  HWND page_ = nullptr;
};

TEST_F(GatewayPageTest, ThePageShowsTheStoredBlockWithoutReportingAChange) {
  ASSERT_NE(OpenOptions(), nullptr);
  std::vector<std::string> titles;
  for (int i = 0; i < sheet_->PageCount(); ++i) titles.push_back(sheet_->PageTitle(i));
  // The extension hides the Permissions page (3022); General and Advanced stay.
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Advanced", "Options"}));
  // The rows follow the identifiers 11 to 13, 3 to 10 and 14 to 17, with the object's display name
  // last. The stored -1 of setting 9 is shown as the word NOTIFICATION in control 1005.
  struct {
    int id;
    const char* text;
  } const shown[] = {{1019, "ZEL"},
                     {1002, "Postmaster"},
                     {1003, "postmaster"},
                     {1008, "2"},
                     {1009, "3"},
                     {1007, "5"},
                     {1010, "6"},
                     {1006, "0"},
                     {1011, "100"},
                     {1005, "NOTIFICATION"},
                     {1012, "60000"},
                     {1004, "C:\\zel3\\OUT"},
                     {1013, "C:\\zel3\\IN"},
                     {1014, "ZEL"},
                     {1015, "ZEL"},
                     {1001, "ZEL Gateway"}};
  for (const auto& s : shown) EXPECT_EQ(Text(s.id), s.text) << s.id;
  EXPECT_EQ(IsDlgButtonChecked(page_, 1017), BST_CHECKED);
  // Filling the controls must not count as an edit, or Apply would be enabled on a page nobody has
  // touched.
  EXPECT_FALSE(sheet_->Changed());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_->Window(), zel::adminhost::IDC_APPLY)));
  // The stored outbound flag is true, so this click clears the box, and the sheet must notice the
  // change.
  ASSERT_TRUE(zel::ui::PressButton(page_, 1018));
  EXPECT_TRUE(sheet_->Changed());
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet_->Window(), zel::adminhost::IDC_APPLY)));
  // Shown again, the page loads the block again: the click is undone.
  ASSERT_TRUE(zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, 0));
  // Index 2 is Options, as the list of titles above establishes.
  ASSERT_TRUE(zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, 2));
  EXPECT_EQ(IsDlgButtonChecked(page_, 1018), BST_CHECKED);
}

TEST_F(GatewayPageTest, EachCheckRefusesWithItsMessageAndFocus) {
  const std::string before = GatewayObjects::StoredBlock();
  // The numbers sit just outside their limits: 0 and 21 around 1 to 20, and 300001 above five
  // minutes, which is 300000 ms. The text abc reads as 0, and -1 reads as the unsigned 4294967295,
  // so it fails the upper limit rather than a lower one.
  struct {
    int id;
    const char* typed;
    const char* message;
  } const cases[] = {
      {1008, "0", kThreads},    {1009, "21", kThreads}, {1007, "0", kBatch}, {1010, "abc", kBatch},
      {1006, "300001", kSleep}, {1011, "-1", kSleep},   {1019, "", kBlank},  {1002, "", kBlank},
      {1003, "", kBlank},       {1004, "", kBlank},     {1013, "", kBlank},  {1014, "", kBlank},
      {1015, "", kBlank},
  };
  for (const auto& c : cases) {
    // A new sheet for each case drops the bad text of the previous one, which would otherwise be
    // refused again and hide the field under test.
    ASSERT_NE(OpenOptions(), nullptr);
    ASSERT_TRUE(zel::ui::TypeIntoControl(page_, c.id, c.typed));
    zel::ui::ClearMessageBoxes();
    EXPECT_TRUE(Apply());
    auto shown = zel::ui::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u) << c.id;
    EXPECT_EQ(shown[0].text, c.message) << c.id;
    EXPECT_EQ(shown[0].caption, "ZEL Gateway Properties");
    EXPECT_EQ(shown[0].type, MB_OK);
    // The focus must land in the offending control, so that the user can correct it straight away.
    EXPECT_EQ(GetFocus(), GetDlgItem(page_, c.id)) << c.id;
    EXPECT_EQ(GatewayObjects::StoredBlock(), before) << c.id;  // nothing reached the directory
  }
}

TEST_F(GatewayPageTest, AcceptedValuesAreStoredAsTheServiceReadsThem) {
  ASSERT_NE(OpenOptions(), nullptr);
  // Hexadecimal 0x14 is 16 + 4 and octal 024 is 2 * 8 + 4, so both give 20, the highest thread
  // count allowed. The batch size has only a lower limit, so the largest 32-bit number passes, and
  // a single space is not blank.
  struct {
    int id;
    const char* typed;
  } const typed[] = {{1008, "0x14"}, {1009, "024"},   {1007, "4294967295"}, {1006, "300000"},
                     {1005, "0"},    {1012, "60000"}, {1002, " "},          {1004, "D:\\gw\\OUT"}};
  for (const auto& t : typed) ASSERT_TRUE(zel::ui::TypeIntoControl(page_, t.id, t.typed)) << t.id;
  ASSERT_TRUE(zel::ui::PressButton(page_, 1017));  // inbound off
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kRestart}));
  Stored stored;
  ASSERT_EQ(stored.hr, S_OK);
  const GatewaySettings& s = stored.settings;
  // Only the low 16 bits are compared, because that is the width of a PT_BOOLEAN value.
  EXPECT_EQ(s.fInboundEnabled & 0xFFFF, 0);
  EXPECT_EQ(s.fOutboundEnabled & 0xFFFF, 1);
  EXPECT_EQ(s.cInboundThreads, 20);
  EXPECT_EQ(s.cOutboundThreads, 20);
  // PT_LONG is signed, so the same 32 bits would read as -1 without the cast.
  EXPECT_EQ(static_cast<ULONG>(s.cInboundBatch), 4294967295u);
  EXPECT_EQ(s.msInboundPacing, 300000);
  // The 0 typed into control 1005 is stored as -1, which is why the page shows NOTIFICATION again
  // further down.
  EXPECT_EQ(s.msInboundIdle, -1);
  EXPECT_EQ(s.msOutboundIdle, 60000);
  EXPECT_STREQ(s.lpszPostmasterName, " ");
  EXPECT_STREQ(s.lpszInboundDirectory, "D:\\gw\\OUT");
  EXPECT_STREQ(s.lpszOutboundPoint, "ZEL");
  // A successful Apply clears the changed state, so the sheet has nothing left to save.
  EXPECT_FALSE(sheet_->Changed());
  // Shown again, the page reads what was stored.
  ASSERT_TRUE(zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, 0));
  ASSERT_TRUE(zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, 2));
  EXPECT_EQ(Text(1005), "NOTIFICATION");
  // The text typed was 0x14; the page shows the stored number in decimal.
  EXPECT_EQ(Text(1008), "20");
}

TEST_F(GatewayPageTest, ApplyReplacesOnlyTheLastBlockOfItsName) {
  Settings old;
  // The 9 sets this block apart from the last one, whose thread count is 2, so the page's text
  // tells which of them was read.
  old.numbers[0] = 9;
  // The length is given because the literal contains NULs: 41 00 is the letter, 00 00 ends the
  // name, and the four bytes of text stand where the signature would be.
  std::string other("\x41\x00\x00\x00rest", 8);  // a block named "A"
  GatewayObjects::Create({Block(old), other, Block(Settings{})});
  ASSERT_NE(OpenOptions(), nullptr);
  EXPECT_EQ(Text(1008), "2");  // the later ZEL3Data wins, as in the service
  ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1008, "7"));
  ASSERT_TRUE(Apply());
  zel::dapi::DirObject object;
  ASSERT_EQ(zel::dapi::DirGetObject(kGatewayDn, &object), 0);
  const auto* data = object.Find("Extension-Data");
  ASSERT_NE(data, nullptr);
  // Still three values, so the new block took the place of the old one instead of being added
  // behind it.
  ASSERT_EQ(data->values.size(), 3u);
  EXPECT_EQ(data->values[0].bytes, Block(old));
  EXPECT_EQ(data->values[1].bytes, other);
  Stored stored;
  ASSERT_EQ(stored.hr, S_OK);
  EXPECT_EQ(stored.settings.cInboundThreads, 7);
}

TEST_F(GatewayPageTest, AnObjectWithoutABlockGetsTheDefaultsAsANewBlock) {
  // With no blocks, Create leaves the Extension-Data attribute out altogether.
  GatewayObjects::Create({});
  ASSERT_NE(OpenOptions(), nullptr);
  EXPECT_TRUE(sheet_->Changed());  // the defaults were handed over at once
  EXPECT_EQ(Text(1019), "addrtype");
  EXPECT_EQ(Text(1008), "4");
  EXPECT_EQ(Text(1005), "NOTIFICATION");
  EXPECT_EQ(GatewayObjects::StoredBlock(), "");  // nothing is written before Apply
  // OK saves as Apply does, so the defaults reach the directory although nobody has typed
  // anything.
  ASSERT_TRUE(zel::ui::PressButton(sheet_->Window(), IDOK));
  Stored stored;
  ASSERT_EQ(stored.hr, S_OK);
  ASSERT_EQ(stored.count, 17u);
  EXPECT_EQ(stored.values[0].ulPropTag, PROP_TAG(PT_BOOLEAN, 1));  // identifier 0 became 1
  EXPECT_EQ(stored.settings.cInboundThreads, 4);
  EXPECT_EQ(stored.settings.msOutboundIdle, -1);
  EXPECT_STREQ(stored.settings.lpszPostmasterName, "System Administrator");
  EXPECT_STREQ(stored.settings.lpszInboundDirectory, "\\in");
}

TEST_F(GatewayPageTest, ABlockThePageCannotReadIsKept) {
  std::string damaged = Block(Settings{});
  // The name ZEL3Data takes 8 characters and a NUL at two bytes each, 18 in all, so offset 18 is
  // the low byte of the little-endian signature.
  damaged[18] = 0x11;  // signature 0x10101011
  GatewayObjects::Create({damaged});
  ASSERT_NE(OpenOptions(), nullptr);
  const std::string unreadable =
      "The gateway's settings could not be read. They are kept as they are; this page does not change them.";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{unreadable}));
  EXPECT_FALSE(sheet_->Changed());  // no defaults handed over in its place
  ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1008, "5"));
  // Removes the box shown on opening, so that the next comparison sees only what Apply brings up.
  zel::ui::ClearMessageBoxes();
  EXPECT_TRUE(Apply());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{unreadable}));
  EXPECT_EQ(GatewayObjects::StoredBlock(), damaged);
}

TEST_F(GatewayPageTest, AShortBlockShowsItsGapsAndDoesNotSave) {
  // Ten settings reach as far as identifier 10: both flags and the eight numbers are there, and
  // the seven texts are missing.
  GatewayObjects::Create({Block(Settings{}, 10)});
  ASSERT_NE(OpenOptions(), nullptr);
  EXPECT_EQ(Text(1008), "2");
  EXPECT_EQ(Text(1019), "");  // setting 10 is missing
  // Typing marks the page as changed, so that Apply has something to save, although the block
  // holds no value for this control.
  ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1019, "ZEL"));
  zel::ui::ClearMessageBoxes();
  EXPECT_TRUE(Apply());
  EXPECT_TRUE(Boxes().empty());  // the save stops at the first missing value, silently
  EXPECT_EQ(GatewayObjects::StoredBlock(), Block(Settings{}, 10));
}

TEST_F(GatewayPageTest, TheLanguageFollowsTheAdministratorWithEnglishOtherwise) {
  // The low ten bits of a LANGID are the primary language. 0x0809 is another English and 0x0410 is
  // Italian, for which the page falls back to English. The last column is only the ending added to
  // the restart notice.
  struct {
    LANGID language;
    const char* title;
    const char* inbound;
    const char* restart;
  } const cases[] = {{0x0407, "Options (GER)", "&In Bound(GER)", " (GER)"},
                     {0x040C, "Options (FRN)", "&In Bound(FRN)", " (FRN)"},
                     {0x0409, "Options", "&In Bound", ""},
                     {0x0809, "Options", "&In Bound", ""},
                     {0x0410, "Options", "&In Bound", ""}};
  for (const auto& c : cases) {
    ASSERT_NE(OpenOptions(c.language), nullptr);
    EXPECT_EQ(sheet_->PageTitle(sheet_->PageCount() - 1), c.title);
    EXPECT_EQ(Text(1017), c.inbound);
    zel::ui::ClearMessageBoxes();
    // From the second pass on, the stored count is already 3. Typing the same number still counts
    // as a change, so Apply works each time.
    ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1008, "3"));
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{std::string(kRestart) + c.restart})) << c.language;
  }
}

TEST_F(GatewayPageTest, OnlyAnAccountThatMayWriteTheObjectApplies) {
  const std::string before = GatewayObjects::StoredBlock();
  // The object's Obj-Users names only ZELDOM\admin at this point, so bob may look at the page but
  // not save.
  ASSERT_NE(OpenOptions(0x0409, Account{"bob", false}), nullptr);
  ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1008, "9"));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_->Window(), zel::adminhost::IDC_APPLY)));
  // OK can be pressed even where Apply is disabled, so the permission must hold on this path as
  // well.
  ASSERT_TRUE(zel::ui::PressButton(sheet_->Window(), IDOK));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"You are not allowed to change this object; nothing was applied."}));
  EXPECT_EQ(GatewayObjects::StoredBlock(), before);

  // The same account with the same flag may now save, because the object's user list names it.
  GatewayObjects::Create({Block(Settings{})}, "ZELDOM\\bob");
  ASSERT_NE(OpenOptions(0x0409, Account{"bob", false}), nullptr);
  ASSERT_TRUE(zel::ui::TypeIntoControl(page_, 1008, "9"));
  ASSERT_TRUE(Apply());
  Stored stored;
  EXPECT_EQ(stored.settings.cInboundThreads, 9);
}

TEST_F(GatewayPageTest, HelpOpensTheFileNamedAfterTheLibrary) {
  ASSERT_NE(OpenOptions(), nullptr);
  ASSERT_TRUE(zel::ui::PressButton(sheet_->Window(), zel::adminhost::IDC_SHEET_HELP));
  auto calls = zel::ui::WinHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_CONTENTS);
  EXPECT_EQ(calls[0].window, page_);
  // Guards the subtraction below: with a shorter name, size() - 12 would wrap around and substr
  // would throw.
  ASSERT_GE(calls[0].file.size(), 12u);
  // ZEL3EADM.HLP is 12 characters long. Only the end is compared, because the folder before it
  // depends on where the library was loaded from.
  EXPECT_EQ(calls[0].file.substr(calls[0].file.size() - 12), "ZEL3EADM.HLP");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GatewayPageTest, EveryPageOfTheSheetFitsAnEightyByTwentyFiveTerminal) {
  // The texts differ in length between the languages, so a page that fits in one may be too wide
  // in another.
  for (LANGID language : {0x0407, 0x0409, 0x040C}) {
    ASSERT_NE(OpenOptions(language), nullptr);
    for (int i = 0; i < sheet_->PageCount(); ++i) {
      ASSERT_TRUE(zel::ui::SelectTab(sheet_->Window(), zel::adminhost::IDC_SHEET_TABS, i));
      zel::ui::Layout layout = zel::ui::LayOutToFit(zel::ui::ViewOf(sheet_->Window()), 25, 80);
      EXPECT_TRUE(layout.fits) << sheet_->PageTitle(i) << " " << language << ": " << layout.cols + 2 << " x "
                               << layout.rows + 2;
    }
  }
}

// The extension's table, taken as the host takes it.
class ExtensionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA("zel3eadm.dll");
    ASSERT_NE(library_, nullptr);
    // GetProcAddress returns an untyped pointer, so the cast must agree with the library's real
    // signature; the compiler cannot check it.
    initialize_ = reinterpret_cast<ADMIN_PFNINITIALIZE>(GetProcAddress(library_, "ADMIN_Initialize"));
    ASSERT_NE(initialize_, nullptr);
  }
  // Unloading ends the life of the function table too, so a test must not keep ext beyond its own
  // body.
  void TearDown() override { FreeLibrary(library_); }
  static LONG None(HWND) { return 0; }
  HMODULE library_ = nullptr;
  ADMIN_PFNINITIALIZE initialize_ = nullptr;
};

TEST_F(ExtensionTableTest, InitializeChecksItsArgumentsAndTheTableAnswers) {
  ADMIN_Connection connection{};
  ADMIN_AdministratorFunction admin{};
  ADMIN_ExtensionFunction* ext = nullptr;
  EXPECT_EQ(initialize_(&connection, &admin, &ext), E_INVALIDARG);  // entry 1 is not callable
  admin.pfnGetObjectData = [](HWND, LPCWSTR, LPBYTE, ULONG) -> LONG { return 1; };
  // From here on, each refused call has one bad argument and the rest good, so that the error has
  // a single possible cause.
  EXPECT_EQ(initialize_(nullptr, &admin, &ext), E_INVALIDARG);
  EXPECT_EQ(initialize_(&connection, &admin, nullptr), E_INVALIDARG);
  ASSERT_EQ(initialize_(&connection, &admin, &ext), S_OK);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->ulCount, 13u);
  // 3022 is the Permissions page that the sheet test finds missing from the tabs.
  for (ULONG page : {3022u, 3063u, 3067u, 4008u, 4011u}) EXPECT_FALSE(ext->pfnShowStandardPage(page)) << page;
  for (ULONG page : {3021u, 4009u}) EXPECT_TRUE(ext->pfnShowStandardPage(page)) << page;
  EXPECT_EQ(ext->pfnDefaultPage(), -1);
  int other = 0;
  EXPECT_FALSE(ext->pfnSaveData(nullptr, reinterpret_cast<HWND>(&other)));  // not a page's window
  EXPECT_FALSE(ext->pfnHasHelp(nullptr, nullptr));
  ADMIN_ObjectInfo info{};
  info.languageId = 0x040C;
  ADMIN_SheetInfo* first = nullptr;
  ADMIN_SheetInfo* second = nullptr;
  ULONG count = 0;
  // Starts out non-null, so that the null checked after the successful call shows that the
  // extension wrote it.
  LPVOID context = &count;
  EXPECT_FALSE(ext->pfnGetPropertySheets(nullptr, 0, &first, &count, &context));
  ASSERT_TRUE(ext->pfnGetPropertySheets(&info, 0, &first, &count, &context));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(first[0].iddDialog, 129u);
  EXPECT_EQ(first[0].idsName, 1u);
  // The primary language of 0x040C is 0x0C, which is 12.
  EXPECT_EQ(first[0].languageId, 12);
  EXPECT_EQ(first[0].hInstance, library_);
  info.languageId = 0x0410;
  ASSERT_TRUE(ext->pfnGetPropertySheets(&info, 0, &second, &count, &context));
  // 0x0410 has primary language 16, for which there are no texts, so the sheet falls back to 9,
  // English.
  EXPECT_EQ(second[0].languageId, 9);
  ext->pfnFreePropertySheets(second);
}

}  // namespace
