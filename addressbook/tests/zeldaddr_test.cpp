// ZELDADDR: its settings file, and sessions through the headless face that
// end in exact bytes of ZEL.ADR.
#include <thread>

#include "addressbook/tests/editor_fixture.h"
#include "addressbook/zeldaddr_form.h"
#include "addressbook/zeldaddr_settings.h"

namespace {

using namespace editortest;
using zel::ui::PressButton;
using zel::ui::SelectComboItem;
using zel::ui::SelectListItem;
using zel::ui::TypeIntoControl;
using zeladdr::ButtonId;
using zeladdr::EditId;
using zeladdr::kCheckBox1;
using zeladdr::kCheckBox2;
using zeladdr::kComboBox1;
using zeladdr::kFormCaption;
using zeladdr::kListBox1;
using zeladdr::LabelId;
using zeladdr::RadioId;

constexpr const char* kAdr = "g/MSMAIL/ZEL.ADR";
// MHS has no hyphen and so names no post office; the other two channels fill the combo box as
// NET1/PO1 and NET2/PO9.
constexpr const char* kSettings =
    "[MSMAIL]\r\nDIR=G:\\MSMAIL\r\nCHANNEL=MHS\r\nCHANNEL=net1-po1\r\nCHANNEL=NET2-PO9\r\n";

class ZeldaddrTest : public EditorTest {
 protected:
  // Install the script first, as the whole session happens inside this call. The result is 0 even
  // when the program ends after an error box, so the box is what tells a failed start.
  void Run() { EXPECT_EQ(zeladdr::RunZeldaddr({"K:\\GW"}), 0); }
  void Settings(std::string_view text = kSettings) { PutText("k/GW/ZEL3.INI", text); }
};

// Only the first hyphen of a channel separates network from post office, so a-b-c gives A/B-C. A
// DIR line outside the [MSMAIL] section does not count, and the gateway is then GATES\MSMAIL below
// the base directory.
TEST_F(ZeldaddrTest, SettingsFileSearchAndSection) {
  struct Case {
    const char* name;
    const char* zel3;  // nullptr: no such file
    const char* zel;
    bool opened;
    const char* gateway;
    std::vector<std::string> channels;
  } cases[] = {
      {"ZEL3.INI first", "[MSMAIL]\r\nDIR=G:\\A\r\n", "[MSMAIL]\r\nDIR=G:\\B\r\n", true, "G:\\A", {}},
      {"else ZEL.INI", nullptr, "[MSMAIL]\r\nDIR=G:\\B\r\n", true, "G:\\B", {}},
      {"no settings file", nullptr, nullptr, false, "", {}},
      {"no section: the default below the base", "DIR=G:\\A\r\n", nullptr, true, "K:\\GW\\GATES\\MSMAIL", {}},
      {"post offices only, NET/PO",
       "[MSMAIL]\r\nCHANNEL=MHS\r\nCHANNEL=NET1-PO1\r\nchannel = a-b-c\r\n",
       nullptr,
       true,
       "K:\\GW\\GATES\\MSMAIL",
       {"NET1/PO1", "A/B-C"}},
      {"a blank line does not end the section, a header does",
       "[MSMAIL]\r\n\r\nCHANNEL=A-B\r\n[OTHER]\r\nCHANNEL=C-D\r\nDIR=G:\\X\r\n",
       nullptr,
       true,
       "K:\\GW\\GATES\\MSMAIL",
       {"A/B"}},
      {"code page 850 capitals and blanks", " [msmail] \r\ndir = g:\\gw\x84x\r\n", nullptr, true, "G:\\GW\x8EX", {}},
  };
  for (const auto& c : cases) {
    // The folder is emptied for each case, or a ZEL3.INI from the case before would win over this
    // one's ZEL.INI.
    stdfs::remove_all(Host("k/GW"));
    stdfs::create_directories(Host("k/GW"));
    if (c.zel3) PutText("k/GW/ZEL3.INI", c.zel3);
    if (c.zel) PutText("k/GW/ZEL.INI", c.zel);
    zeladdr::FormSettings s;
    std::string path;
    // A missing settings file is no error: the result is still 0, and `opened` tells the
    // difference.
    ASSERT_EQ(zeladdr::ReadFormSettings("K:\\GW", &s, &path), 0) << c.name;
    EXPECT_EQ(s.opened, c.opened) << c.name;
    EXPECT_EQ(s.gatewayDir, c.gateway) << c.name;
    EXPECT_EQ(s.channels, c.channels) << c.name;
  }
}

TEST_F(ZeldaddrTest, HeldSettingsFileIsWaitedForThenGivenUp) {
  Settings();
  Put(kAdr, {});
  zel::dos::Handle holder = -1;
  ASSERT_EQ(zel::dos::Open("K:\\GW\\ZEL3.INI", zel::dos::Access::ReadWrite, zel::dos::Share::DenyReadWrite, 0, &holder),
            0);
  // Released while the editor waits: it reads the file.
  zeladdr::EditorRetry().settingsFile = {50, std::chrono::milliseconds(20)};
  // Fifty tries 20 ms apart allow about a second, well beyond the 100 ms after which this thread
  // lets go.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    zel::dos::Close(holder);
  });
  zeladdr::FormSettings s;
  std::string path;
  EXPECT_EQ(zeladdr::ReadFormSettings("K:\\GW", &s, &path), 0);
  // The thread must have closed its handle before the file is opened exclusively again below.
  release.join();
  EXPECT_EQ(s.gatewayDir, "G:\\MSMAIL");

  // Held for good: a box after the last try, and the program ends.
  ASSERT_EQ(zel::dos::Open("K:\\GW\\ZEL3.INI", zel::dos::Access::ReadWrite, zel::dos::Share::DenyReadWrite, 0, &holder),
            0);
  zeladdr::EditorRetry().settingsFile = {3, std::chrono::milliseconds(10)};
  {
    // The block ends the script before the next one is installed. Its destructor removes the
    // hooks, which point into it, and reports a box that never came.
    Script script;
    script.Box("Error opening file", "K:\\GW\\ZEL3.INI is in use by another program.").Install();
    Run();
  }
  // The holder has to go before the file is replaced, and TearDown accepts no open handle.
  zel::dos::Close(holder);

  // An error that time does not mend is not waited for.
  stdfs::remove(Host("k/GW/ZEL3.INI"));
  // A directory under the file's name makes the open fail with error 5, access denied, instead of
  // a sharing violation.
  stdfs::create_directories(Host("k/GW/ZEL3.INI"));
  // With these numbers a retry would take over a quarter of an hour, so the one-second bound below
  // fails if the error is waited for even once. TearDown puts the saved policy back.
  zeladdr::EditorRetry().settingsFile = {1000, std::chrono::milliseconds(1000)};
  auto start = std::chrono::steady_clock::now();
  {
    Script script;
    script.Box("Error opening file", "K:\\GW\\ZEL3.INI: I/O error 5").Install();
    Run();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ZeldaddrTest, MissingAddressFileEndsTheProgramAfterItsBox) {
  Settings();
  Script script;
  script.Box("Error opening file", "ZEL.ADR").Install();
  Run();
  // The missing file must not be created on the way to the box.
  EXPECT_FALSE(stdfs::exists(Host(kAdr)));
}

// Twelve records: number n is "Person <letter n>" in NET1/PO1, except a
// reply entry at 3 and a free slot at 5.
Bytes Twelve() {
  // The records are padded with 0xEE where the encoder would write zeros, so a test comparing
  // bytes notices when an untouched record is written again.
  Bytes all;
  for (int n = 0; n < 12; ++n) {
    std::string name = std::string("Person ") + static_cast<char>('A' + n);
    // The free slot keeps its name and mailbox and only its kind is 0, so a list that went by the
    // texts would show it.
    Bytes r = Rec(n == 5 ? 0 : 5, "NET1", "PO1", n == 3 ? "R3" : "M" + std::to_string(n), name, "x|y", {}, 0xEE);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

TEST_F(ZeldaddrTest, NewMciEntryIsAppendedAtSave) {
  Settings();
  Put(kAdr, Twelve());
  Script script;
  script.In(kFormCaption, [](HWND f) {
    // Nothing to save or delete before an entry is chosen.
    EXPECT_FALSE(Enabled(f, ButtonId(4)));
    EXPECT_FALSE(Enabled(f, ButtonId(3)));
    EXPECT_EQ(ListItems(f, kComboBox1, true), (std::vector<std::string>{"NET1/PO1", "NET2/PO9"}));
    // Twelve records less the reply entry and the free slot.
    EXPECT_EQ(ListItems(f, kListBox1).size(), 10u);
    PressButton(f, ButtonId(2));
    // The proposed mailbox is "L" with the number the record would get. The free slot counts, so
    // that is 12 and not 11.
    EXPECT_EQ(ItemText(f, EditId(2)), "L12");
    EXPECT_EQ(ItemText(f, LabelId(10)), "Record #:12");
    EXPECT_TRUE(Enabled(f, ButtonId(4)));
    EXPECT_FALSE(Enabled(f, ButtonId(3)));
    TypeIntoControl(f, EditId(1), "Ann Lee");
    SelectComboItem(f, kComboBox1, 0);
    PressButton(f, RadioId(1));
    // Choosing a type relabels the fields: label 3 belongs to edit 3, label 4 to edit 4, and a
    // field the type does not use has an empty label.
    EXPECT_EQ(ItemText(f, LabelId(3)), "Full Name");
    EXPECT_EQ(ItemText(f, LabelId(4)), "MCI Account");
    EXPECT_EQ(ItemText(f, LabelId(5)), "");
    TypeIntoControl(f, EditId(3), "Ann Lee");
    TypeIntoControl(f, EditId(4), "123");
    PressButton(f, ButtonId(4));
    // The entry is the alias, 41 blanks and the record number in braces. The list is sorted, so
    // "Ann Lee" comes before the Person entries although its record is the last.
    EXPECT_EQ(ListItems(f, kListBox1).front(), "Ann Lee" + std::string(41, ' ') + "{12}");
  });
  script.Install();
  Run();
  Bytes expected = Twelve();
  // The seven data fields are joined by six bars whether filled or not: two values and five empty
  // fields.
  Bytes added = Rec(1, "NET1", "PO1", "L12", "Ann Lee", "Ann Lee|123|||||");
  expected.insert(expected.end(), added.begin(), added.end());
  EXPECT_EQ(Get(kAdr), expected);
}

TEST_F(ZeldaddrTest, RecordAppendedMeanwhileIsNotOverwritten) {
  Settings();
  Bytes first = Rec(5, "NET1", "PO1", "M0", "First", "a");
  Put(kAdr, first);
  Bytes other = Rec(7, "NET1", "PO1", "U1", "Other", "o@x|");
  Script script;
  script.In(kFormCaption, [&](HWND f) {
    PressButton(f, ButtonId(2));
    EXPECT_EQ(ItemText(f, LabelId(10)), "Record #:1");
    // Another editor appends record 1 before this one saves.
    Put(kAdr, Join({first, other}));
    TypeIntoControl(f, EditId(1), "Mine");
    TypeIntoControl(f, kComboBox1, "NET1/PO1");
    PressButton(f, RadioId(8));
    PressButton(f, ButtonId(4));
    // The number shown at New is only a forecast. Saving appends behind whatever the file holds by
    // then, and the label follows; the mailbox keeps the proposed L1.
    EXPECT_EQ(ItemText(f, LabelId(10)), "Record #:2");
  });
  script.Install();
  Run();
  // Seven empty data fields still leave their six bars.
  EXPECT_EQ(Get(kAdr), Join({first, other, Rec(8, "NET1", "PO1", "L1", "Mine", "||||||")}));
}

TEST_F(ZeldaddrTest, DeletingTheLastRecordEmptiesItInPlace) {
  Settings();
  // The 0xEE padding of the kept record must survive, as deleting may write only the deleted
  // record's 336 bytes.
  Bytes keep = Rec(5, "NET1", "PO1", "M0", "Keep", "k", {}, 0xEE);
  Put(kAdr, Join({keep, Rec(7, "NET1", "PO1", "U1", "Last", "l@x", {1, 2, 3, 4}, 0xEE)}));
  Script script;
  script.In(kFormCaption, [](HWND f) {
    ASSERT_EQ(ListItems(f, kListBox1).size(), 2u);
    SelectListItem(f, kListBox1, 1);
    EXPECT_EQ(ItemText(f, EditId(1)), "Last");
    EXPECT_TRUE(Enabled(f, ButtonId(3)));
    PressButton(f, ButtonId(3));
    EXPECT_EQ(ListItems(f, kListBox1).size(), 1u);
    EXPECT_EQ(ItemText(f, EditId(1)), "");
    // With no entry loaded, Delete and Save are off again, so a second press cannot reach the
    // freed record.
    EXPECT_FALSE(Enabled(f, ButtonId(3)));
    EXPECT_FALSE(Enabled(f, ButtonId(4)));
  });
  script.Install();
  Run();
  // Size unchanged; kind and the five lengths 0; the reserved bytes as read.
  EXPECT_EQ(Get(kAdr), Join({keep, Rec(0, "", "", "", "", "", {1, 2, 3, 4})}));
}

TEST_F(ZeldaddrTest, ListTextsRepliesAndTheRecordBehindAnEntry) {
  Settings();
  Put(kAdr, Join({Rec(5, "NET1", "PO1", "M0", "Zed {9}", "z1|z2"), Rec(1, "NET1", "PO1", "R1", "Reply", "r"),
                  Rec(0, "NET1", "PO1", "M2", "Gone", "g"),
                  Rec(3, "NETWORK123", "POSTOFF123", "XAnnaLisaB", "Anna", "Berg|ADMD|G=Anna|C=SE|")}));
  // The gap is 41 blanks whatever the length of the text before it.
  const std::string pad(41, ' ');
  Script script;
  script.In(kFormCaption, [&](HWND f) {
    // Record 1 is hidden as a reply, its mailbox starting with R, and record 2 as a free slot.
    EXPECT_EQ(ListItems(f, kListBox1), (std::vector<std::string>{"Anna" + pad + "{3}", "Zed {9}" + pad + "{0}"}));
    PressButton(f, kCheckBox1);
    EXPECT_EQ(ListItems(f, kListBox1),
              (std::vector<std::string>{"Anna" + pad + "{3}", "Reply" + pad + "{1}", "Zed {9}" + pad + "{0}"}));
    PressButton(f, kCheckBox2);
    // The second box changes the texts from alias to network/post office/mailbox and re-sorts
    // them. The first is still checked, so the reply stays in the list.
    EXPECT_EQ(ListItems(f, kListBox1),
              (std::vector<std::string>{"NET1/PO1/M0" + pad + "{0}", "NET1/PO1/R1" + pad + "{1}",
                                        "NETWORK123/POSTOFF123/XAnnaLisaB" + pad.substr(0, 41) + "{3}"}));
    // Both boxes are switched off again, which brings back the two alias entries and puts "Zed
    // {9}" at index 1.
    PressButton(f, kCheckBox1);
    PressButton(f, kCheckBox2);
    // The alias holds "{9}", yet record 0 is the one loaded.
    SelectListItem(f, kListBox1, 1, true);
    EXPECT_EQ(ItemText(f, EditId(3)), "z1");
    EXPECT_EQ(ItemText(f, LabelId(10)), "Record #:0");
    EXPECT_EQ(ItemText(f, LabelId(3)), "Last Name");
    // The other editor's X.400 record shows as "MCI Fax", its fields spread.
    SelectListItem(f, kListBox1, 0);
    EXPECT_EQ(IsDlgButtonChecked(f, RadioId(3)), BST_CHECKED);
    EXPECT_EQ(ItemText(f, kComboBox1), "NETWORK123/POSTOFF123");
    EXPECT_EQ(ItemText(f, EditId(2)), "XAnnaLisaB");
    // This editor splits the data at the bars and does not interpret tags, so "G=Anna" stays in
    // the third field as it stands.
    const char* fields[] = {"Berg", "ADMD", "G=Anna", "C=SE", "", "", ""};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ItemText(f, EditId(3 + i)), fields[i]) << "Edit" << 3 + i;
    EXPECT_EQ(ItemText(f, LabelId(3)), "");
  });
  script.Install();
  Run();
}

TEST_F(ZeldaddrTest, SaveCutsEveryFieldToItsRecord) {
  Settings();
  Bytes second = Rec(7, "NET1", "PO1", "U1", "Other", "o");
  Put(kAdr, Join({Rec(5, "NET1", "PO1", "M0", "Old", "old", {9, 8, 7, 6}), second}));
  Script script;
  script.In(kFormCaption, [](HWND f) {
    SelectListItem(f, kListBox1, 0);
    TypeIntoControl(f, EditId(1), std::string(40, 'a'));
    // The mailbox is cut to 10 characters although its field in the record has room for 21.
    TypeIntoControl(f, EditId(2), "MAILBOX12345");
    // The text is split at the slashes, network and post office are cut to 10 characters each, and
    // a third part is dropped.
    TypeIntoControl(f, kComboBox1, "NETWORKLONG1/POSTOFFICELONG/extra");
    for (int n = 3; n <= 9; ++n) TypeIntoControl(f, EditId(n), std::string(40, static_cast<char>('0' + n)));
    PressButton(f, RadioId(2));
    PressButton(f, ButtonId(4));
  });
  script.Install();
  Run();
  std::string data;
  // Seven texts of 40 and six bars make 286 characters. Cut to 255, that leaves six whole fields
  // with their bars, 246 characters, and nine of the last field.
  for (int n = 3; n <= 9; ++n) data += (n > 3 ? "|" : "") + std::string(40, static_cast<char>('0' + n));
  // The reserved bytes 9, 8, 7, 6 come from the old record and have to survive the save, as does
  // the neighbouring record.
  EXPECT_EQ(
      Get(kAdr),
      Join({Rec(2, "NETWORKLON", "POSTOFFICE", "MAILBOX123", std::string(30, 'a'), data.substr(0, 255), {9, 8, 7, 6}),
            second}));
}

TEST_F(ZeldaddrTest, NewEntryWithoutATypeIsNotWritten) {
  Settings();
  Bytes only = Rec(5, "NET1", "PO1", "M0", "Only", "o");
  Put(kAdr, only);
  Script script;
  script.In(kFormCaption, [](HWND f) {
    PressButton(f, ButtonId(2));
    TypeIntoControl(f, EditId(1), "Nobody");
    // No type button was pressed since New, so Save answers with the box and appends nothing.
    PressButton(f, ButtonId(4));
  });
  script.Box(zeladdr::kFormTitle, "Choose the type of address first.").Install();
  Run();
  EXPECT_EQ(Get(kAdr), only);
}

TEST_F(ZeldaddrTest, UpdateMsLeavesAnEmptyImportTrigger) {
  Settings();
  Put(kAdr, {});
  // The file starts with three bytes, so a size of 0 afterwards shows that it was truncated and
  // not merely found in place.
  PutText("g/MSMAIL/OUT/IMPORT.TXT", "old");
  Script script;
  script.In(kFormCaption, [](HWND f) { PressButton(f, ButtonId(6)); });
  script.Install();
  Run();
  ASSERT_TRUE(stdfs::exists(Host("g/MSMAIL/OUT/IMPORT.TXT")));
  EXPECT_EQ(stdfs::file_size(Host("g/MSMAIL/OUT/IMPORT.TXT")), 0u);
}

}  // namespace
