// The setup program's own messages: the message table (id, text, the box
// style setup shows it with), their formatting and the message box.
//
//   FindSetupMessage     the table entry of an id, nullptr when none
//   FormatSetupMessage   the platform's message formatting at a line width
//                        of 60: %1 to %3 are the inserts in order, with an
//                        optional printf format between '!' (%1!08lx!,
//                        %2!lu!); %! is '!', %% is '%', %n a kept line break;
//                        the text's own line breaks become spaces and lines
//                        are broken at spaces before they pass 60
//                        characters (a longer word stays whole). nullopt
//                        with the thread's last error for an unknown id
//                        (ERROR_MR_MID_NOT_FOUND), a missing insert or a
//                        format that does not fit the insert
//   ShowSetupMessage     formats and shows a message with DoMsgBox and
//                        returns the button (6 Yes, 7 No, 2 Cancel); a
//                        message that cannot be formatted shows "Can not
//                        format message [%08lx]." with the last error,
//                        style 48, and answers 2
//
// The severity is in the id's top bits: 0x4 information, 0x8 question,
// 0xC error.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include "platform/win32/types.h"

namespace zel::setup {

constexpr const char* kSetupCaption = "ZEL Exchange Gateway Setup";
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr size_t kMessageLineWidth = 60;

struct SetupMessage {
  DWORD id;
  UINT style;        // the box style setup shows it with
  const char* text;  // as in the message table, ending in CR LF
};

const SetupMessage* FindSetupMessage(DWORD id);
size_t SetupMessageCount();

// One insert: a text, or a number for the numeric formats.
class SetupInsert {
 public:
  SetupInsert(const char* text) : value_(std::string(text ? text : "")) {}
  SetupInsert(const std::string& text) : value_(text) {}
  SetupInsert(unsigned long number) : value_(number) {}
  SetupInsert(long number) : value_(static_cast<unsigned long>(number)) {}
  SetupInsert(unsigned number) : value_(static_cast<unsigned long>(number)) {}
  SetupInsert(int number) : value_(static_cast<unsigned long>(static_cast<unsigned>(number))) {}
  const std::variant<std::string, unsigned long>& Value() const { return value_; }

 private:
  std::variant<std::string, unsigned long> value_;
};

std::optional<std::string> FormatSetupMessage(DWORD id, std::initializer_list<SetupInsert> inserts);

// Formats a message text itself (the engine under FormatSetupMessage).
std::optional<std::string> FormatMessageText(std::string_view text, std::initializer_list<SetupInsert> inserts,
                                             size_t width);

int ShowSetupMessage(DWORD id, const char* caption, UINT style, std::initializer_list<SetupInsert> inserts = {});

// The id of the message whose box is up (0 when none, or for the box of a
// message that could not be formatted), for whoever answers the box.
DWORD ShownSetupMessageId();

}  // namespace zel::setup
