// A scripted run of setup: the answers to every dialog and message box of
// one run, read from a file, given through the same dialog procedures a
// person reaches on the terminal.
//
// The file holds the answers in the order setup asks, one a line ('#'
// starts a comment line, blank lines are skipped):
//
//   dialog 103                 the next dialog setup shows is 103; the
//   text 1005 s3cret           lines below act in it: the text of an edit
//   select 1000 /o=ORG/ou=SITE (the rest of the line, as it stands), the
//   press 1007                 list item with exactly that text, and last
//                              the button that ends the answer
//   box 0x800001F4 yes         the next message box is setup's message
//                              0x800001F4, answered ok, cancel, yes or no
//
// Status dialogs and billboards ask nothing. The exit dialogs ("Setup has
// failed.", "Setup is complete.") are answered with their button when the
// answers do not name them. A dialog or box the answers do not expect next
// fails the run: what was shown is said on standard error, and setup ends
// through its failure exit (which undoes the service it installed).
//
// The file may hold the service password: one that others than its owner
// may read is refused, and texts typed from it are never repeated.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace zel::setup {

enum class SetupOutcome { kNone, kComplete, kFailed };

class AnswerScript {
 public:
  struct Action {
    enum Kind { kText, kSelect, kPress } kind;
    int control;
    std::string text;
  };
  struct Answer {
    int line = 0;
    bool box = false;
    WORD dialogId = 0;            // a dialog's answer
    std::vector<Action> actions;  // ends with its kPress
    DWORD messageId = 0;          // a box's answer
    int button = 0;
  };

  // nullopt with "line N: ..." in *error.
  static std::optional<AnswerScript> Parse(std::string_view text, std::string* error);
  // The file read whole; refused when it is not a regular file or others
  // than its owner may read it.
  static std::optional<AnswerScript> Load(const char* path, std::string* error);

  AnswerScript() = default;
  AnswerScript(AnswerScript&& other) noexcept = default;
  AnswerScript& operator=(AnswerScript&& other) noexcept = default;
  ~AnswerScript();

  // Answers setup's dialogs and boxes from now on (the headless face).
  void Start();
  // Stops answering.
  void Stop();

  SetupOutcome Outcome() const { return outcome_; }
  bool Failed() const { return failed_; }
  size_t Left() const { return answers_.size(); }

  // One turn of the dialog on top, and one box: what the toolkit and the
  // box hook call.
  void OnDialog(HWND dialog, WORD dialogId);
  int OnBox(const std::string& text, UINT style);

 private:
  [[noreturn]] void Fail(const std::string& why);
  std::string Expected() const;

  std::deque<Answer> answers_;
  SetupOutcome outcome_ = SetupOutcome::kNone;
  bool failed_ = false;
};

}  // namespace zel::setup
