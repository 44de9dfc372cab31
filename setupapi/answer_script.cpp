// A scripted run's answers and how they are given.
#include "setupapi/answer_script.h"

#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/setupkit/dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/ui/user.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_messages.h"

namespace zel::setup {
namespace {

// Turns an answer text into a queue of dialog and box answers and plays them back to setup with
// nobody at the terminal. Load checks and reads the file and hands its text to Parse, which fills
// answers_ in file order. After Start, the dialog toolkit and the message box hook call OnDialog
// and OnBox, which take the front answer only when it names what is shown. A mismatch, other than
// an exit dialog the answers do not name, or an action that cannot be done goes to Fail, which
// does not return. Dialog texts are wiped once used, or by the destructor when left over.
struct ButtonName {
  const char* name;
  int id;
};
// The numbers are the Win32 button ids IDOK (1) to IDNO (7), so one found here can be returned as
// a box's result. No button has id 0, which lets Parse use 0 for a name that is not listed.
constexpr ButtonName kButtons[] = {{"ok", 1},     {"cancel", 2}, {"abort", 3}, {"retry", 4},
                                   {"ignore", 5}, {"yes", 6},    {"no", 7}};

const char* ButtonText(int id) {
  for (const auto& b : kButtons)
    if (b.id == id) return b.name;
  return "?";
}

// A whole number in decimal or with 0x in hexadecimal, digits only (a
// leading 0 is no octal mark, and no sign or blank is taken).
bool Number(std::string_view word, unsigned long max, unsigned long* out) {
  // The size test sends a bare "0x" to the decimal branch, where the x is refused.
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const std::string_view digits = hex ? word.substr(2) : word;
  if (digits.empty()) return false;
  unsigned long v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      d = (c | 0x20) - 'a' + 10;
    else
      return false;
    const unsigned long base = hex ? 16 : 10;
    // Tested before multiplying, so v can neither pass max nor wrap. With max 65535 and v 6553, a
    // next digit 5 gives (65535 - 5) / 10 = 6553 and passes; a 6 gives 6552 and is refused.
    if (v > (max - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

// The first word of a line and the rest after its one separating blank.
std::string_view Word(std::string_view* line) {
  // Just one blank is consumed, so further blanks stay at the front of the rest and become part of
  // a text. Without a blank the whole line is the word and the rest is empty. A tab does not
  // separate.
  size_t blank = line->find(' ');
  std::string_view word = line->substr(0, blank);
  *line = blank == std::string_view::npos ? std::string_view{} : line->substr(blank + 1);
  return word;
}

std::string Hex(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(id));
  return text;
}

std::string Caption(HWND dialog) {
  char caption[256] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  return caption;
}

}  // namespace

std::optional<AnswerScript> AnswerScript::Parse(std::string_view text, std::string* error) {
  AnswerScript script;
  // Points into the deque. Nothing is added while it is set, since dialog and box are both refused
  // until a press clears it.
  Answer* open = nullptr;  // a dialog's answer still waiting for its press
  int number = 0;
  auto bad = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    // Leading blanks go but trailing ones stay, as they may belong to a text or a list item.
    line.remove_prefix(first);
    std::string_view rest = line;
    std::string keyword(Word(&rest));
    unsigned long id = 0;
    if (keyword == "dialog") {
      if (open != nullptr) return bad("the answer to dialog " + std::to_string(open->dialogId) + " presses no button");
      if (!Number(rest, 0xFFFF, &id)) return bad("dialog wants a dialog id");
      script.answers_.push_back(Answer{number, false, static_cast<WORD>(id), {}, 0, 0});
      open = &script.answers_.back();
    } else if (keyword == "text" || keyword == "select" || keyword == "press") {
      if (open == nullptr) return bad(keyword + " stands outside a dialog's answer");
      std::string_view control = Word(&rest);
      if (!Number(control, 0xFFFF, &id)) return bad(keyword + " wants a control id");
      if (keyword == "press" && !rest.empty()) return bad("press wants a button id alone");
      Action::Kind kind = keyword == "text" ? Action::kText : keyword == "select" ? Action::kSelect : Action::kPress;
      open->actions.push_back(Action{kind, static_cast<int>(id), std::string(rest)});
      if (kind == Action::kPress) open = nullptr;
    } else if (keyword == "box") {
      if (open != nullptr) return bad("the answer to dialog " + std::to_string(open->dialogId) + " presses no button");
      std::string_view message = Word(&rest);
      if (!Number(message, 0xFFFFFFFFul, &id)) return bad("box wants a message id");
      int button = 0;
      for (const auto& b : kButtons)
        if (strcasecmp(std::string(rest).c_str(), b.name) == 0) button = b.id;
      if (button == 0) return bad("box wants the button ok, cancel, yes or no");
      script.answers_.push_back(Answer{number, true, 0, {}, static_cast<DWORD>(id), button});
    } else {
      return bad("\"" + keyword + "\" is not dialog, text, select, press or box");
    }
  }
  // Catches a file that ends inside a dialog's answer, so that a parsed dialog answer has a press
  // as its last action.
  if (open != nullptr) return bad("the answer to dialog " + std::to_string(open->dialogId) + " presses no button");
  return script;
}

std::optional<AnswerScript> AnswerScript::Load(const char* path, std::string* error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open it (") + strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat st {};
  // Asked of the open descriptor, not the path, so type and mode belong to the very file that is
  // read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "it is not a file";
    return std::nullopt;
  }
  // Read permission for the group alone is enough to refuse: mode 0640 fails, 0600 passes.
  if (st.st_mode & (S_IRGRP | S_IROTH)) {
    close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = std::string("others may read it (mode ") + mode + "); it may hold the service password: chmod 600 it";
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  explicit_bzero(buffer, sizeof buffer);
  close(fd);
  auto script = Parse(text, error);
  // Parse has copied the texts into its answers, so the script stays intact. A plain memset of
  // memory about to be freed could be optimised away.
  explicit_bzero(text.data(), text.size());
  return script;
}

AnswerScript::~AnswerScript() {
  for (Answer& a : answers_)
    for (Action& action : a.actions) explicit_bzero(action.text.data(), action.text.size());
}

// Both callbacks hold this, so the script must be neither moved nor destroyed until Stop has
// cleared them.
void AnswerScript::Start() {
  zel::ui::ForceFace(zel::ui::FaceKind::Headless);
  zel::setupkit::SetDialogUser([this](HWND dialog, WORD id) { OnDialog(dialog, id); });
  zel::ui::SetMessageBoxHook([this](const zel::ui::MessageBoxCall& call) { return OnBox(call.text, call.type); });
}

void AnswerScript::Stop() {
  zel::setupkit::SetDialogUser(nullptr);
  zel::ui::SetMessageBoxHook(nullptr);
}

std::string AnswerScript::Expected() const {
  if (answers_.empty()) return "the answers have ended";
  const Answer& next = answers_.front();
  return "line " + std::to_string(next.line) + " answers " +
         (next.box ? "box " + Hex(next.messageId) : "dialog " + std::to_string(next.dialogId));
}

// failed_ is set before the exit runs, so a completion dialog shown after it still counts as
// kFailed. Callers read answers_.front() right after a failed check and rely on this not
// returning.
void AnswerScript::Fail(const std::string& why) {
  failed_ = true;
  std::fprintf(stderr, "ZEL3ESET: %s\n", why.c_str());
  std::fflush(stderr);
  SetupFatalExit();
}

void AnswerScript::OnDialog(HWND dialog, WORD dialogId) {
  const bool exit = dialogId == IDD_FAILED || dialogId == IDD_COMPLETE;
  if (exit) outcome_ = dialogId == IDD_COMPLETE && !failed_ ? SetupOutcome::kComplete : SetupOutcome::kFailed;
  const bool named = !answers_.empty() && !answers_.front().box && answers_.front().dialogId == dialogId;
  // The queue is left alone here, so answers setup did not reach still count in Left().
  if (exit && !named) {
    std::printf("ZEL3ESET: %s\n", dialogId == IDD_COMPLETE ? "Setup is complete." : "Setup has failed.");
    std::fflush(stdout);
    zel::ui::PressButton(dialog, IDC_CONTINUE);
    return;
  }
  if (!named)
    Fail("setup shows dialog " + std::to_string(dialogId) + " \"" + Caption(dialog) + "\", but " + Expected());
  // Moving hands over the action list without copying its texts. The answer leaves the queue
  // before its actions run, so a dialog or box raised during a press meets the next answer at the
  // front.
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  for (Action& a : answer.actions) {
    std::string where = "line " + std::to_string(answer.line) + ": dialog " + std::to_string(dialogId);
    bool done = false;
    if (a.kind == Action::kText) {
      done = zel::ui::TypeIntoControl(dialog, a.control, a.text);
    } else if (a.kind == Action::kSelect) {
      HWND list = GetDlgItem(dialog, a.control);
      // A start of -1 searches from the top of the list. A missing list and an absent item both
      // give a negative index, which fails the action.
      LRESULT index = list ? SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(a.text.c_str()))
                           : -1;
      done = index >= 0 && zel::ui::SelectListItem(dialog, a.control, static_cast<int>(index));
    } else {
      done = zel::ui::PressButton(dialog, a.control);
    }
    // Wiped before the check, because Fail does not return and would skip it.
    explicit_bzero(a.text.data(), a.text.size());
    if (!done) {
      // Indexed by Action::Kind, so the order must follow kText, kSelect, kPress.
      static const char* const kWhat[] = {"takes no text in control", "has no such item in list",
                                          "cannot press button"};
      Fail(where + " " + kWhat[a.kind] + " " + std::to_string(a.control));
    }
  }
}

int AnswerScript::OnBox(const std::string& text, UINT style) {
  DWORD id = ShownSetupMessageId();
  // One line: the box's own line breaks become blanks.
  std::string shown;
  for (char c : text)
    if (c != '\r') shown += c == '\n' ? ' ' : c;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // An id of 0 matches no answer, even one written as box 0.
  if (answers_.empty() || !answers_.front().box || id == 0 || answers_.front().messageId != id)
    Fail("setup shows the box " + (id ? Hex(id) + " " : std::string()) + "\"" + shown + "\", but " + Expected());
  Answer answer = answers_.front();
  answers_.pop_front();
  bool offered = false;
  // The button must be among those the style offers: yes to a box with OK alone fails the run.
  for (int button : zel::ui::MessageBoxButtons(style)) offered = offered || button == answer.button;
  if (!offered)
    Fail("line " + std::to_string(answer.line) + ": the box " + Hex(id) + " has no button " +
         ButtonText(answer.button));
  std::printf("ZEL3ESET: [%s] %s -> %s\n", Hex(id).c_str(), shown.c_str(), ButtonText(answer.button));
  std::fflush(stdout);
  return answer.button;
}

}  // namespace zel::setup
