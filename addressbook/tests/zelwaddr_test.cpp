// ZELWADDR: its settings file, and sessions through the headless face that
// end in exact bytes of ZEL.ADR.
#include "addressbook/tests/editor_fixture.h"
#include "addressbook/zelwaddr_app.h"
#include "addressbook/zelwaddr_dialogs.h"
#include "addressbook/zelwaddr_settings.h"

namespace {

using namespace editortest;
using zel::ui::PressButton;
using zel::ui::SelectListItem;
using zel::ui::TypeIntoControl;
using zeladdr::FieldEditId;
using zeladdr::kAppName;
using zeladdr::kDeleteButton;
using zeladdr::kEditButton;
using zeladdr::kMsMailText;
using zeladdr::kNameList;
using zeladdr::kSearchButton;

// The harness path k/ stands for drive K:, so this is the same file that the held-file test opens
// as K:\GATES\ZEL.ADR.
constexpr const char* kAdr = "k/GATES/ZEL.ADR";
// MHS has no dash and is passed over, so NET1-PO1 is the post office in use and new entries below
// get NET1/PO1. NET2-PO2 comes too late to count.
constexpr const char* kSettings = "[MSMAIL]\r\nCHANNEL=MHS\r\nCHANNEL=NET1-PO1\r\nCHANNEL=NET2-PO2\r\n";
// Button ids in the main window; pressing one opens the entry dialog titled "MCI", "X.400" or
// "PDS".
constexpr int kMci = 104, kX400 = 106, kPds = 109;

// Sessions run in a fixed order: files are put in place, a Script of expected windows and boxes is
// installed, Run() plays it through, and only then is ZEL.ADR compared byte for byte. The script
// has to be installed before Run(), because the program works through its windows inside that one
// call.
class ZelwaddrTest : public EditorTest {
 protected:
  int Run() { return zeladdr::RunZelwaddr(); }
  void Settings(std::string_view text = kSettings) { PutText("k/ZEL.INI", text); }
  // Types each field (1-based) into an entry dialog, then "&Save".
  static std::function<void(HWND)> Fill(std::vector<std::string> fields) {
    // The fields are captured by value because the returned function runs later, when the argument
    // of Fill is gone. An empty string is skipped, so {"Ann Lee", "", "123"} types into fields 1
    // and 3 and leaves field 2 as the dialog shows it.
    return [fields](HWND d) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty()) TypeIntoControl(d, FieldEditId(static_cast<int>(i) + 1), fields[i]);
      PressButton(d, IDOK);
    };
  }
};

// Feeds lines straight to the parser, with no file and no window. The cases fix three rules: the
// first channel with a dash wins and is put in capitals, a blank line closes the section though
// another header does not, and DIR counts only for ZEL3.INI.
TEST_F(ZelwaddrTest, SettingsSection) {
  struct Case {
    const char* name;
    const char* text;
    bool zel3;
    bool header;
    const char* channel;  // nullptr: none found
    const char* gateway;
  } cases[] = {
      {"post office after the other channels",
       "[MSMAIL]\r\nCHANNEL=MHS\r\nCHANNEL=MCI\r\nCHANNEL=SMTP\r\n"
       "channel = net1-po1\r\nCHANNEL=NET2-PO2\r\n",
       false, true, "NET1-PO1", "GATES"},
      {"ZEL.INI ignores DIR", "[MSMAIL]\r\nDIR=G:\\X\r\nCHANNEL=A-B\r\n", false, true, "A-B", "GATES"},
      {"ZEL3.INI takes the first DIR", "[MSMAIL]\r\nDIR=G:\\X\r\nDIR=G:\\Y\r\nCHANNEL=A-B\r\n", true, true, "A-B",
       "G:\\X"},
      {"ZEL3.INI without DIR", "[MSMAIL]\r\nCHANNEL=A-B\r\n", true, true, "A-B", ""},
      {"no section", "CHANNEL=A-B\r\n", false, false, nullptr, "GATES"},
      {"a blank line ends the section", "[msmail]\r\nCHANNEL=MHS\r\n  \r\nCHANNEL=A-B\r\n", false, true, nullptr,
       "GATES"},
      {"another header does not", "[MSMAIL]\r\n[OTHER]\r\nCHANNEL=A-B\r\n", false, true, "A-B", "GATES"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    std::string_view text = c.text;
    // Cuts the text at each CR LF. "CHANNEL=A-B\r\n" has its break at 11, so 13 characters are
    // removed and one line results, with no empty line after it. Without a final break the rest is
    // taken whole and the loop still ends.
    while (!text.empty()) {
      std::size_t end = text.find("\r\n");
      lines.emplace_back(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
    zeladdr::DialogSettings s = zeladdr::DialogSettingsFromLines(lines, c.zel3);
    EXPECT_EQ(s.headerFound, c.header) << c.name;
    EXPECT_EQ(s.channelFound, c.channel != nullptr) << c.name;
    // A null channel stands for "none found" and is turned into "" here, since a std::string must
    // not be compared with a null pointer.
    EXPECT_EQ(s.channel, c.channel ? c.channel : "") << c.name;
    EXPECT_EQ(s.gatewayDir, c.gateway) << c.name;
  }
}

// The steps build on each other in one directory: no file, then three versions of ZEL3.INI, then
// ZEL.INI beside the last of them. Changing their order changes what each one proves.
TEST_F(ZelwaddrTest, StartFindsItsSettingsOrEnds) {
  // Neither file: the program ends without a word.
  {
    Script script;
    script.Install();
    EXPECT_EQ(Run(), 0);
  }
  // Checked before the next steps, which do show boxes.
  EXPECT_TRUE(zel::ui::ShownMessageBoxes().empty());

  PutText("k/ZEL3.INI", "CHANNEL=A-B\r\n");
  {
    Script script;
    script.Box("Error in ZEL.INI", "Cannot find [MSMAIL] section").Install();
    Run();
  }
  PutText("k/ZEL3.INI", "[MSMAIL]\r\nCHANNEL=MHS\r\n");
  {
    Script script;
    script.Box("Error in ZEL.INI", "No post office CHANNEL= line found").Install();
    Run();
  }
  // ZEL3.INI names the gateway directory; ZEL.ADR is made there when missing.
  PutText("k/ZEL3.INI", "[MSMAIL]\r\nDIR=G:\\MSMAIL\r\nCHANNEL=N3-P3\r\n");
  // Only the directory is made here; the program has to create ZEL.ADR in it by itself.
  stdfs::create_directories(Host("g/MSMAIL"));
  {
    Script script;
    script.In(kAppName, [](HWND d) { EXPECT_TRUE(ListItems(d, kNameList).empty()); }).Install();
    Run();
  }
  // Has to stop the test on failure, because file_size throws for a missing file.
  ASSERT_TRUE(stdfs::exists(Host("g/MSMAIL/ZEL.ADR")));
  // A new address file has no header: zero bytes means zero records.
  EXPECT_EQ(stdfs::file_size(Host("g/MSMAIL/ZEL.ADR")), 0u);
  // ZEL.INI comes first and puts it below GATES.
  Settings();
  // ZEL3.INI still points to the empty file in G:\MSMAIL, so seeing "Int" in the list proves that
  // ZEL.INI was preferred.
  Put(kAdr, Rec(7, "NET1", "PO1", "UInt", "Int", "i@x|"));
  {
    Script script;
    script.In(kAppName,
              [](HWND d) { EXPECT_EQ(ListItems(d, kNameList), (std::vector<std::string>{"Int {NET1/PO1/UInt}"})); });
    script.Install();
    Run();
  }
}

// The mailbox is the kind's letter followed by the letters of the name, so "Ann Lee" gives
// MAnnLee. Field 1 becomes the alias and the later fields are joined by bars into the address
// data.
TEST_F(ZelwaddrTest, NewMciEntry) {
  Settings();
  Bytes first = Rec(7, "NET1", "PO1", "UZed", "Zed", "z@x|");
  Put(kAdr, first);
  Script script;
  script.In(kAppName, [](HWND d) { PressButton(d, kMci); })
      .In("MCI",
          [](HWND d) {
            EXPECT_EQ(ItemText(d, kMsMailText), "");
            Fill({"Ann Lee", "Ann Lee", "123"})(d);
          })
      .Box("Add user", "Ann Lee will be added with MS Mail name: NET1/PO1/MAnnLee")
      .In(kAppName, [](HWND d) {
        // The new entry is listed first because the list is sorted by alias, although its record
        // is the second in the file.
        EXPECT_EQ(ListItems(d, kNameList),
                  (std::vector<std::string>{"Ann Lee {NET1/PO1/MAnnLee}", "Zed {NET1/PO1/UZed}"}));
      });
  script.Install();
  Run();
  // The old record must come first and unchanged, which shows that the new one was appended.
  EXPECT_EQ(Get(kAdr), Join({first, Rec(1, "NET1", "PO1", "MAnnLee", "Ann Lee", "Ann Lee|123")}));
}

TEST_F(ZelwaddrTest, NewX400EntryWritesSAndAThenFilledTags) {
  Settings();
  Put(kAdr, {});
  // Index and field number differ by one: fields[11] is field 12.
  std::vector<std::string> fields(19);
  fields[0] = "Anna-Lisa Berg", fields[1] = "Berg", fields[2] = "ADMD", fields[11] = "SE";  // field 12: C=
  Script script;
  script.In(kAppName, [](HWND d) { PressButton(d, kX400); })
      .In("X.400", Fill(fields))
      .Box("Add user", "Anna-Lisa Berg will be added with MS Mail name: NET1/PO1/XAnnaLisaB");
  script.Install();
  Run();
  // S and A are written bare, each followed by a bar. Of the tagged fields only the filled one
  // appears, as "C=SE|". The mailbox is X plus the letters of the name without the hyphen, cut to
  // ten characters in all.
  EXPECT_EQ(Get(kAdr), Rec(3, "NET1", "PO1", "XAnnaLisaB", "Anna-Lisa Berg", "Berg|ADMD|C=SE|"));
}

// The names "Anna-Lisa Berg" would take, longest first, down to "XA".
Bytes Taken(std::size_t count) {
  const std::string full = "XAnnaLisaB";
  Bytes all;
  // Each turn drops one more letter from the end. The bound is 9 for the ten-letter name, so the
  // shortest is "XA" and never the bare "X". At n == 4 the six-letter "XAnnaL" gets kind 0, a free
  // slot.
  for (std::size_t n = 0; n < count && n < full.size() - 1; ++n) {
    // A free slot keeps its name taken.
    Bytes r = Rec(n == 4 ? 0 : 3, "NET1", "PO1", full.substr(0, full.size() - n), "Taken", "s|a|");
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// Taken(2) uses up XAnnaLisaB and XAnnaLisa, which leaves XAnnaLis. Once all nine prefixes are
// gone, X with nine Z's is tried, then X with eight. The same mailbox under NET2/PO2 does not
// count as taken.
TEST_F(ZelwaddrTest, MailboxIsShortenedWhileTaken) {
  struct Case {
    const char* name;
    Bytes file;
    const char* mailbox;
  } cases[] = {
      {"first free", Taken(2), "XAnnaLis"},
      {"every prefix taken", Join({Taken(9), Rec(3, "NET2", "PO2", "XZZZZZZZZZ", "Elsewhere", "")}), "XZZZZZZZZZ"},
      {"then the Z names", Join({Taken(9), Rec(3, "NET1", "PO1", "XZZZZZZZZZ", "Z", "")}), "XZZZZZZZZ"},
  };
  for (const auto& c : cases) {
    // Writes the file anew for each case, so the record added in the case before cannot use up a
    // name.
    Put(kAdr, c.file);
    Settings();
    Script script;
    script.In(kAppName, [](HWND d) { PressButton(d, kX400); })
        .In("X.400", Fill({"Anna-Lisa Berg", "Berg"}))
        .Box("Add user", std::string("Anna-Lisa Berg will be added with MS Mail name: NET1/PO1/") + c.mailbox);
    script.Install();
    Run();
    // S and A keep their bars even when empty: with A left blank the data is "Berg||".
    EXPECT_EQ(Get(kAdr), Join({c.file, Rec(3, "NET1", "PO1", c.mailbox, "Anna-Lisa Berg", "Berg||")})) << c.name;
  }
}

TEST_F(ZelwaddrTest, NoFreeMailboxOrNoLettersWritesNothing) {
  Settings();
  Bytes file = Taken(9);
  // Adds X followed by one to nine Z's to the nine prefixes, 18 records in all, so no candidate is
  // left.
  for (std::size_t z = 1; z <= 9; ++z) {
    Bytes r = Rec(3, "NET1", "PO1", "X" + std::string(z, 'Z'), "Z", "");
    file.insert(file.end(), r.begin(), r.end());
  }
  Put(kAdr, file);
  Script script;
  script.In(kAppName, [](HWND d) { PressButton(d, kX400); })
      .In("X.400", Fill({"Anna-Lisa Berg", "Berg"}))
      .Box("Add user", "Anna-Lisa Berg cannot be added: every MS Mail name made of it is taken in NET1/PO1.")
      .In(kAppName, [](HWND d) { PressButton(d, kMci); })
      .In("MCI", Fill({"123 456"}))
      .Box("Add user", "123 456 cannot be added: its name has no letters to make an MS Mail name of.");
  script.Install();
  Run();
  // Both refusals must leave the file as it was, without even a free slot, unlike an add that is
  // cancelled at the box.
  EXPECT_EQ(Get(kAdr), file);
}

// The record is already in the file when the box is answered with Cancel. Its kind is then 0,
// which hides it from the list, while mailbox, alias and data stay.
TEST_F(ZelwaddrTest, CancelledAddLeavesAFreeSlot) {
  Settings();
  Put(kAdr, {});
  Script script;
  script.In(kAppName, [](HWND d) { PressButton(d, kMci); })
      .In("MCI", Fill({"Ann Lee", "", "123"}))
      .Box("Add user", "Ann Lee will be added with MS Mail name: NET1/PO1/MAnnLee", IDCANCEL)
      .In(kAppName, [](HWND d) { EXPECT_TRUE(ListItems(d, kNameList).empty()); });
  script.Install();
  Run();
  // Field 2 was left blank, so the data begins with its bar.
  EXPECT_EQ(Get(kAdr), Rec(0, "NET1", "PO1", "MAnnLee", "Ann Lee", "|123"));
}

// Tags are matched in either case on reading and written in capitals, in the order of the dialog's
// fields rather than that of the record. The other record and the four bytes 1 to 4 must come back
// unchanged.
TEST_F(ZelwaddrTest, EditingX400SortsItsTags) {
  Settings();
  Bytes before = Rec(5, "NET1", "PO1", "TTel", "Tel", "t|1");
  Put(kAdr,
      Join({before, Rec(3, "NET1", "PO1", "XAnna", "Anna", "S|A|g=Anna|c=SE|dda:1|foo|dda:2|bar|baz", {1, 2, 3, 4})}));
  Script script;
  script
      .In(kAppName,
          [](HWND d) {
            // Nothing is selected yet, so neither action has an entry to work on. Index 0 is then
            // "Anna", which sorts before "Tel" although it is record 1 in the file.
            EXPECT_FALSE(Enabled(d, kEditButton));
            EXPECT_FALSE(Enabled(d, kDeleteButton));
            SelectListItem(d, kNameList, 0);
            PressButton(d, kEditButton);
          })
      .In("X.400", [](HWND d) {
        EXPECT_EQ(ItemText(d, kMsMailText), "MS Mail: NET1/PO1/XAnna");
        // g= fills field 4, c= field 12, and the two dda: values fields 14 and 15. Of the three
        // untagged parts "foo" goes to field 18 and the last one, "baz", is what field 19 shows;
        // "bar" is not in the saved record either.
        const char* shown[19] = {"Anna", "S",  "A", "Anna", "",  "", "", "",    "",   "",
                                 "",     "SE", "",  "1",    "2", "", "", "foo", "baz"};
        for (int field = 1; field <= 19; ++field)
          EXPECT_EQ(ItemText(d, FieldEditId(field)), shown[field - 1]) << "field " << field;
        PressButton(d, IDOK);
      });
  script.Install();
  Run();
  EXPECT_EQ(
      Get(kAdr),
      Join({before, Rec(3, "NET1", "PO1", "XAnna", "Anna", "S|A|G=Anna|C=SE|DDA:1|DDA:2|foo|baz|", {1, 2, 3, 4})}));
}

TEST_F(ZelwaddrTest, FieldsAndDataAreCutNeverOverrun) {
  Settings();
  const std::string a(200, 'a'), b(200, 'b');
  // 200 + 1 + 54 makes exactly 255 characters of address data, with a second field longer than the
  // 128 a dialog field holds.
  Put(kAdr, Rec(6, "NET1", "PO1", "PPds", "Pds", a + "|" + b.substr(0, 54)));
  Script script;
  script
      .In(kAppName,
          [](HWND d) {
            SelectListItem(d, kNameList, 0);
            PressButton(d, kEditButton);
          })
      .In("PDS", [&](HWND d) {
        EXPECT_EQ(ItemText(d, FieldEditId(2)), std::string(128, 'a'));
        TypeIntoControl(d, FieldEditId(3), b);  // the edit takes 128
        EXPECT_EQ(ItemText(d, FieldEditId(3)), std::string(128, 'b'));
        PressButton(d, IDOK);
      });
  script.Install();
  Run();
  // The two fields of 128 and their bar would need 257 characters. The data ends at 255, so the
  // second field keeps 126.
  EXPECT_EQ(Get(kAdr), Rec(6, "NET1", "PO1", "PPds", "Pds", std::string(128, 'a') + "|" + std::string(126, 'b')));
}

// List positions and record numbers differ throughout: Alpha is record 1, beta 4, Gamma 5 and zeta
// 0. Edit and Delete must reach the right record even so. Sorting ignores case, and the Reply
// record and the free slot are not listed.
TEST_F(ZelwaddrTest, ListSortsHidesAndKeepsRecordsParallel) {
  Settings();
  Bytes file = Join({Rec(7, "NET1", "PO1", "Uzeta", "zeta", "z@x|"), Rec(7, "NET1", "PO1", "Ualpha", "Alpha", "a@x|"),
                     Rec(7, "NET1", "PO1", "Rrep", "Reply", "r@x|"), Rec(0, "NET1", "PO1", "Ugone", "Gone", "g@x|"),
                     Rec(8, "NET1", "PO1", "Lbeta", "beta", "b"), Rec(9, "NET1", "PO1", "Ggam", "Gamma", "?")});
  Put(kAdr, file);
  Script script;
  script
      .In(kAppName,
          [](HWND d) {
            EXPECT_EQ(ListItems(d, kNameList),
                      (std::vector<std::string>{"Alpha {NET1/PO1/Ualpha}", "beta {NET1/PO1/Lbeta}",
                                                "Gamma {NET1/PO1/Ggam}", "zeta {NET1/PO1/Uzeta}"}));
            // A kind without a dialog is listed, but offers no "Ed&it".
            SelectListItem(d, kNameList, 2);
            EXPECT_FALSE(Enabled(d, kEditButton));
            EXPECT_TRUE(Enabled(d, kDeleteButton));
            PressButton(d, kSearchButton);
          })
      .In("Search",
          [](HWND d) {
            TypeIntoControl(d, zeladdr::kSearchEdit, "BE");
            PressButton(d, IDOK);
          })
      .In(kAppName,
          [](HWND d) {
            // The search for "BE" ignored case and moved the selection to "beta", at index 1,
            // which "Edit" then opens.
            EXPECT_EQ(SendDlgItemMessageA(d, kNameList, LB_GETCURSEL, 0, 0), 1);
            PressButton(d, kEditButton);
          })
      .In("Local ZEL",
          [](HWND d) {
            EXPECT_EQ(ItemText(d, FieldEditId(1)), "beta");
            Fill({"Beta", "b2"})(d);
          })
      .In(kAppName,
          [](HWND d) {
            // Index 3 is "zeta", which is record 0, so a mix-up of list index and record number
            // would free the wrong record.
            SelectListItem(d, kNameList, 3);
            PressButton(d, kDeleteButton);
          })
      .Box("Delete", "Delete marked user")
      .In(kAppName, [](HWND d) {
        // The edited alias shows after a restart only.
        EXPECT_EQ(ListItems(d, kNameList), (std::vector<std::string>{"Alpha {NET1/PO1/Ualpha}", "beta {NET1/PO1/Lbeta}",
                                                                     "Gamma {NET1/PO1/Ggam}"}));
        // The selection went with the deleted entry, so Delete must be off again.
        EXPECT_FALSE(Enabled(d, kDeleteButton));
      });
  script.Install();
  Run();
  // "zeta" (record 0) is a free slot with its strings kept; record 4 edited.
  EXPECT_EQ(Get(kAdr),
            Join({Rec(0, "NET1", "PO1", "Uzeta", "zeta", "z@x|"), Rec(7, "NET1", "PO1", "Ualpha", "Alpha", "a@x|"),
                  Rec(7, "NET1", "PO1", "Rrep", "Reply", "r@x|"), Rec(0, "NET1", "PO1", "Ugone", "Gone", "g@x|"),
                  Rec(8, "NET1", "PO1", "Lbeta", "Beta", "b2"), Rec(9, "NET1", "PO1", "Ggam", "Gamma", "?")}));
}

// Even at the end of the file a deleted record is not cut off. Only its kind changes, here from 4
// to 0; the strings and the four extra bytes stay.
TEST_F(ZelwaddrTest, DeletingTheLastRecordKeepsItsStrings) {
  Settings();
  Bytes first = Rec(1, "NET1", "PO1", "MA", "A", "a|1");
  Put(kAdr, Join({first, Rec(4, "NET1", "PO1", "FLast", "Last", "L|0123|x", {5, 6, 7, 8})}));
  Script script;
  script
      .In(kAppName,
          [](HWND d) {
            SelectListItem(d, kNameList, 1);
            PressButton(d, kDeleteButton);
          })
      .Box("Delete", "Delete marked user");
  script.Install();
  Run();
  EXPECT_EQ(Get(kAdr), Join({first, Rec(0, "NET1", "PO1", "FLast", "Last", "L|0123|x", {5, 6, 7, 8})}));
}

TEST_F(ZelwaddrTest, HeldAddressFileDropsTheActionAfterABox) {
  Settings();
  Bytes file = Rec(1, "NET1", "PO1", "MA", "A", "a|1");
  Put(kAdr, file);
  // Declared outside the steps because one step opens the handle and a later one closes it.
  zel::dos::Handle holder = -1;
  Script script;
  script
      .In(kAppName,
          [&](HWND d) {
            // Opened only now, after the program has read its list, so the clash comes with the
            // new entry. A failed ASSERT_EQ inside this lambda leaves only this step, not the
            // whole test.
            ASSERT_EQ(zel::dos::Open("K:\\GATES\\ZEL.ADR", zel::dos::Access::ReadWrite, zel::dos::Share::DenyReadWrite,
                                     0, &holder),
                      0);
            PressButton(d, kPds);
          })
      .In("PDS", Fill({"Pat", "Pat"}))
      .Box(kAppName, zeladdr::kHeldText)
      .In(kAppName, [&](HWND d) {
        // Lets go of the file before the session ends; the list must still hold just the one old
        // entry.
        zel::dos::Close(holder);
        EXPECT_EQ(ListItems(d, kNameList).size(), 1u);
      });
  script.Install();
  Run();
  EXPECT_EQ(Get(kAdr), file);
}

}  // namespace
