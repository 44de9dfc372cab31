// The 16-bit editor's entry fields with their X.400 tags, and the mailbox
// candidates of a new entry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "addressbook/entry_fields.h"
#include "addressbook/mailbox_name.h"

namespace {

using zeladdr::EntryFields;

// The first two elements go to fields 2 and 3 by position. After them a tag, all capitals or all
// small, picks its field wherever it stands, and untagged text goes to 18, then 19. Later untagged
// text replaces what 19 holds: in the first case "bar" gives way to "baz", and in the fourth "2"
// to "15" give way to "16".
TEST(EntryFields, X400TagsAreSortedAndRebuiltInFieldOrder) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<std::pair<int, const char*>> shown;  // field, text; the rest empty
    const char* rebuilt;
  } cases[] = {
      {"tags, duplicates and unlabelled fields mixed",
       "S|A|g=Anna|c=SE|dda:1|foo|dda:2|bar|baz",
       {{2, "S"}, {3, "A"}, {4, "Anna"}, {12, "SE"}, {14, "1"}, {15, "2"}, {18, "foo"}, {19, "baz"}},
       "S|A|G=Anna|C=SE|DDA:1|DDA:2|foo|baz|"},
      {"every tag, either case",
       "s|a|P=p|o=o|OU4=4|ou1=1|Q=q|i=i|G=g|OU2=2|ou3=3|C=c",
       {{2, "s"},
        {3, "a"},
        {4, "g"},
        {5, "i"},
        {6, "q"},
        {7, "1"},
        {8, "2"},
        {9, "3"},
        {10, "4"},
        {11, "o"},
        {12, "c"},
        {13, "p"}},
       "s|a|G=g|I=i|Q=q|OU1=1|OU2=2|OU3=3|OU4=4|O=o|C=c|P=p|"},
      {"a fifth DDA is untagged text; mixed case is no tag",
       "|A|DDA:1|DDA:2|DDA:3|DDA:4|DDA:5|Ou1=x",
       {{3, "A"}, {14, "1"}, {15, "2"}, {16, "3"}, {17, "4"}, {18, "DDA:5"}, {19, "Ou1=x"}},
       "|A|DDA:1|DDA:2|DDA:3|DDA:4|DDA:5|Ou1=x|"},
      {"only sixteen elements after S and A are looked at",
       "S|A|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|G=late",
       {{2, "S"}, {3, "A"}, {18, "1"}, {19, "16"}},
       "S|A|1|16|"},
      {"what it wrote reads back: the empty element at the end fills nothing",
       "S|A|x|DDA:d||y|",
       {{2, "S"}, {3, "A"}, {14, "d"}, {18, "x"}, {19, "y"}},
       "S|A|DDA:d|x|y|"},
      {"empty data", "", {}, "||"},
  };
  for (const auto& c : cases) {
    EntryFields f;
    zeladdr::FieldsFromAddressData(zeladdr::kX400Kind, c.data, &f);
    EntryFields want;
    // Fields a case does not list stay empty in `want`, so the loop below also catches text that
    // landed in a wrong field.
    for (auto [field, text] : c.shown) want[static_cast<std::size_t>(field)] = text;
    for (int field = 2; field <= 19; ++field)
      EXPECT_EQ(f[static_cast<std::size_t>(field)], want[static_cast<std::size_t>(field)])
          << c.name << " field " << field;
    // Rebuilding writes fields 2 and 3 even when empty, hence "||" for empty data. Of the rest
    // only filled fields are written, each with its tag in capitals and a closing bar.
    EXPECT_EQ(zeladdr::AddressDataFromFields(zeladdr::kX400Kind, f), c.rebuilt) << c.name;
  }
}

TEST(EntryFields, OtherKindsTakeElementsInOrderAndCut) {
  EntryFields f;
  f[4] = "stale";
  zeladdr::FieldsFromAddressData(4, "To|123", &f);  // FAX: To, FAX, one unlabelled
  EXPECT_EQ(f[2], "To");
  // The leftover "stale" must be cleared, or an old third element would be saved with the new
  // address.
  EXPECT_EQ(f[3], "123");
  EXPECT_EQ(f[4], "");
  // Here empty fields keep their place: three fields joined by two bars, the last one empty.
  EXPECT_EQ(zeladdr::AddressDataFromFields(4, f), "To|123|");
  zeladdr::FieldsFromAddressData(8, std::string(300, 'z') + "|more", &f);
  // Kind 8 has a single field, so "more" is dropped and the 300 characters are cut to 128.
  EXPECT_EQ(f[2], std::string(128, 'z'));
  EXPECT_EQ(zeladdr::AddressDataFromFields(8, f), std::string(128, 'z'));
  for (int field = 2; field <= 10; ++field) f[static_cast<std::size_t>(field)] = std::string(40, 'e');
  // Nine fields of 40 and eight bars make 368 characters, cut to the 255 the record can hold.
  EXPECT_EQ(zeladdr::AddressDataFromFields(2, f).size(), 255u);  // EMS: nine fields of 40
  EXPECT_EQ(zeladdr::FieldCount(9), 0);
  EXPECT_EQ(zeladdr::FieldCount(0), 0);
}

TEST(MailboxName, CandidatesRunDownThenRoundTheZNames) {
  // The prefix is followed by at most nine letters of the name, with hyphen, blank, digits and the
  // byte 0xC4 left out and the case kept.
  EXPECT_EQ(zeladdr::FirstMailbox('X', "Anna-Lisa Berg"), "XAnnaLisaB");
  EXPECT_EQ(zeladdr::FirstMailbox('M',
                                  "\xC4"
                                  "b 1c"),
            "Mbc");
  EXPECT_EQ(zeladdr::NextMailbox("XAnnaLisaB"), "XAnnaLisa");
  // Shortening stops at one letter after the prefix; the next candidate is the prefix with nine Z,
  // which then shrinks in turn.
  EXPECT_EQ(zeladdr::NextMailbox("XA"), "XZZZZZZZZZ");
  EXPECT_EQ(zeladdr::NextMailbox("XZZZZZZZZZ"), "XZZZZZZZZ");
  std::vector<std::string> asked;
  auto none = zeladdr::ChooseMailbox('T', "Ab", [&](const std::string& name) {
    asked.push_back(name);
    // True means the name is taken, so the search runs through every candidate and has to end by
    // itself.
    return true;
  });
  EXPECT_FALSE(none);
  std::vector<std::string> want = {"TAb", "TA"};
  for (std::size_t z = 9; z >= 1; --z) want.push_back("T" + std::string(z, 'Z'));
  // The longest Z name is asked for once more after "TZ", and then the search gives up: 2 + 9 + 1
  // = 12 questions.
  want.push_back("TZZZZZZZZZ");
  EXPECT_EQ(asked, want);
  // "42" has no letter to build a name from, so there is no mailbox even though no name is taken.
  EXPECT_FALSE(zeladdr::ChooseMailbox('T', "42", [](const std::string&) { return false; }));
  EXPECT_EQ(zeladdr::ChooseMailbox('T', "Ab", [](const std::string& n) { return n == "TAb"; }), "TA");
}

}  // namespace
