// A message box as a dialog of the engine, for a face that shows boxes:
// the text wrapped, the box's buttons in a row under it, its default one
// focused. Esc answers Cancel where the box has it, OK where OK is its only
// button, and nothing otherwise.
#include "platform/ui/message_dialog.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/ui/layout.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace zel::ui {
namespace {

constexpr int kTextCols = 56;  // the longest line of a box's text
constexpr short kButtonUnits = 40;
constexpr short kGapUnits = 8;

struct Box {
  std::vector<int> buttons;
};

std::map<HWND, const Box*> g_boxes;

const char* ButtonText(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "&Abort";
    case IDRETRY:
      return "&Retry";
    case IDIGNORE:
      return "&Ignore";
    case IDYES:
      return "&Yes";
    default:
      return "&No";
  }
}

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    g_boxes[dialog] = reinterpret_cast<const Box*>(lParam);
    return TRUE;  // the default button comes first in the tab order
  }
  if (message == WM_DESTROY) g_boxes.erase(dialog);
  if (message != WM_COMMAND) return FALSE;
  auto it = g_boxes.find(dialog);
  if (it == g_boxes.end()) return FALSE;
  const auto& buttons = it->second->buttons;
  int id = LOWORD(wParam);
  if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
    EndDialog(dialog, id);
  } else if (id == IDCANCEL && buttons.size() == 1 && buttons[0] == IDOK) {
    EndDialog(dialog, IDOK);
  }
  return TRUE;
}

}  // namespace

int ShowMessageDialog(HWND owner, const char* text, const char* caption, UINT type) {
  Box box{MessageBoxButtons(type)};
  const int defaultAnswer = DefaultMessageBoxAnswer(type);
  std::vector<std::string> lines = WrapText(text ? text : "", kTextCols);
  int textCols = 0;
  for (const auto& l : lines) textCols = std::max(textCols, static_cast<int>(l.size()));
  const short rowUnits = static_cast<short>(lines.size() * 8);
  const int buttonsUnits = static_cast<int>(box.buttons.size()) * (kButtonUnits + kGapUnits) - kGapUnits;
  const int captionUnits = (static_cast<int>(std::string(caption ? caption : "").size()) + 6) * 4;
  const short width = static_cast<short>(std::max({textCols * 4, buttonsUnits, captionUnits, 80}) + 16);

  // The default button first, so that it takes the focus; then the others
  // in their order on the box.
  std::vector<DialogItemTemplate> items;
  items.push_back(
      {ControlKind::Static, IDC_STATIC, text ? text : "", 8, 6, static_cast<short>(textCols * 4), rowUnits});
  const short buttonsTop = static_cast<short>(6 + rowUnits + 8);
  short x = static_cast<short>((width - buttonsUnits) / 2);
  std::vector<DialogItemTemplate> buttons;
  for (int id : box.buttons) {
    bool isDefault = id == defaultAnswer;
    buttons.push_back({isDefault ? ControlKind::DefaultButton : ControlKind::Button, id, ButtonText(id), x, buttonsTop,
                       kButtonUnits, 14, WS_TABSTOP});
    x = static_cast<short>(x + kButtonUnits + kGapUnits);
  }
  std::stable_partition(buttons.begin(), buttons.end(),
                        [](const DialogItemTemplate& b) { return b.kind == ControlKind::DefaultButton; });
  items.insert(items.end(), buttons.begin(), buttons.end());
  DialogTemplate t{0,    caption ? caption : "", "MS Sans Serif", 8, 0, 0, width, static_cast<short>(buttonsTop + 20),
                   items};
  INT_PTR answer = DialogBoxIndirectParamA(nullptr, &t, owner, &BoxProc, reinterpret_cast<LPARAM>(&box));
  return answer < 0 ? defaultAnswer : static_cast<int>(answer);
}

}  // namespace zel::ui
