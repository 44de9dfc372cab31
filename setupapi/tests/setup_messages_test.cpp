// The setup message table, its formatting byte for byte, and the boxes.
#include "setupapi/setup_messages.h"

#include <gtest/gtest.h>

#include "platform/setupkit/frame.h"
#include "platform/ui/message_box.h"

namespace {

using namespace zel::setup;

// Checks the message table first, then the formatter that fills and wraps its texts, then the
// boxes that show them. Formatting yields an empty result when an id is unknown or an insert does
// not fit its place in the text. The box function turns such a failure into a box of its own, so
// callers still get an answer. Expected texts are compared whole, line breaks and trailing spaces
// included.
TEST(SetupMessages, TableHoldsEveryIdWithItsSeverityAndStyle) {
  EXPECT_EQ(SetupMessageCount(), 55u);
  for (DWORD id : {0x40000002u, 0x800001F4u, 0xC00003E9u, 0xC0000422u}) {
    const SetupMessage* m = FindSetupMessage(id);
    ASSERT_NE(m, nullptr) << std::hex << id;
    std::string text = m->text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
  EXPECT_EQ(FindSetupMessage(0x40000002)->style, 64u);
  // 291 is 256 + 32 + 3: second button as default, question icon, Yes/No/Cancel. 292 below differs
  // only in its 4, which is Yes/No.
  EXPECT_EQ(FindSetupMessage(0x800001F5)->style, 291u);
  EXPECT_EQ(FindSetupMessage(0x800001F7)->style, 292u);
  EXPECT_EQ(FindSetupMessage(0xC00003F8)->style, 48u);
  EXPECT_EQ(FindSetupMessage(0xC00003EF), nullptr);
}

TEST(SetupMessages, FormattingIsByteExact) {
  struct Case {
    DWORD id;
    std::initializer_list<SetupInsert> inserts;
    const char* expected;
  } cases[] = {
      {0xC00003EA, {0x80004005ul}, "MAPI failed to initialize, [80004005]. "},
      {0xC00003EC, {"\\\\SRV\\ADD-INS"}, "Unable to connect network drive to \\\\SRV\\ADD-INS! "},
      {0xC00003F8, {}, "Setup is already running.  "},
      {0xC00003F9, {"setup.cpp", 412u}, "An internal error occurred in setup.cpp on line 412.  "},
      {0xC00003FB, {"", 0x8007000Eul}, "Unable to enumerate installed services, [8007000e]. "},
      {0xC0000409,
       {"ZEL", "409", 0x80004005ul},
       "Unable to install the ZEL address template for language 409,\r\n[80004005]. "},
      {0x800001F4,
       {"c:\\zel3\\gates\\exchange"},
       "The directory c:\\zel3\\gates\\exchange is not empty. Files may\r\nbe overwritten, do you wish to continue? "},
      {0xC0000420,
       {"EXCHSRV"},
       "You do not have sufficient access rights to the Exchange\r\ndirectory on the server EXCHSRV for setup to "
       "complete. "},
      {0xC000041C,
       {},
       "Service display name exist. Please restart setup and remove\r\ngateway before you install it again! "},
  };
  for (const auto& c : cases) {
    auto text = FormatSetupMessage(c.id, c.inserts);
    ASSERT_TRUE(text) << std::hex << c.id;
    // Numbers for %1!08lx! come out as eight lower-case hex digits, so 0x8007000E reads 8007000e.
    EXPECT_EQ(*text, c.expected) << std::hex << c.id;
  }
}

TEST(SetupMessages, WrappingKeepsLongWordsAndHardBreaks) {
  // "aaa bbb" is exactly 7 characters and fits; " ccc" would make 11, so it wraps. The CR LF in
  // the text is a soft break and becomes a space.
  EXPECT_EQ(*FormatMessageText("aaa bbb ccc\r\n", {}, 7), "aaa bbb\r\nccc ");
  EXPECT_EQ(*FormatMessageText("abcdefghij kl", {}, 5), "abcdefghij\r\nkl");
  // %n is a hard break, %% gives one percent sign and "%." a plain full stop.
  EXPECT_EQ(*FormatMessageText("one%ntwo %% %.", {}, 60), "one\r\ntwo % .");
}

TEST(SetupMessages, BadInsertsFailTheFormatting) {
  EXPECT_FALSE(FormatSetupMessage(0xC00003EA, {}));        // %1 missing
  EXPECT_FALSE(FormatSetupMessage(0xC00003EA, {"text"}));  // a text for %1!08lx!
  EXPECT_FALSE(FormatMessageText("%1!n!", {1u}, 60));      // no such conversion
  EXPECT_FALSE(FormatSetupMessage(0x12345678, {}));
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(SetupMessages, BoxesCarryTheCaptionStyleAndAnswer) {
  zel::ui::ClearMessageBoxes();
  zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall& call) { return call.type == 291 ? 7 : 1; });
  EXPECT_EQ(ShowSetupMessage(0x800001F4, kSetupCaption, 291, {"C:\\G"}), 7);
  // The hook answers 1 for this box, but an id that cannot be formatted returns 2, IDCANCEL,
  // whatever was pressed.
  EXPECT_EQ(ShowSetupMessage(0x12345678, kSetupCaption, 291), 2);
  zel::ui::SetMessageBoxHook(nullptr);
  auto boxes = zel::ui::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "ZEL Exchange Gateway Setup");
  // The break moves with the insert's length. With C:\G the first line is 58 characters, and " do"
  // would make it 61.
  EXPECT_EQ(boxes[0].text, "The directory C:\\G is not empty. Files may be overwritten,\r\ndo you wish to continue? ");
  // 0000013d is 317, ERROR_MR_MID_NOT_FOUND, the error the failed formatting left behind.
  EXPECT_EQ(boxes[1].text, "Can not format message [0000013d].");
  EXPECT_EQ(boxes[1].type, 48u);
}

}  // namespace
