// The 16-bit editor's dialog resources.
#include "addressbook/zelwaddr_dialogs.h"

#include <algorithm>
#include <array>
#include <vector>

#include "addressbook/entry_fields.h"

namespace zeladdr {
namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;

constexpr const char* kFont = "MS Sans Serif";
constexpr const char* kNameLabel = "&Name (Alias):";

// The kind buttons must keep the order of EntryDialogs: 104 + k opens the dialog at index k, so a
// new kind needs a change in both places.
constexpr DialogItemTemplate kMainItems[] = {
    {ControlKind::Static, IDC_STATIC, "&Name", 4, 4, 60, 8},
    {ControlKind::ListBox, kNameList, nullptr, 4, 14, 196, 152, LBS_SORT | LBS_NOTIFY},
    {ControlKind::Button, kEditButton, "Ed&it", 208, 14, 60, 12},
    {ControlKind::Button, kSearchButton, "&Search", 208, 26, 60, 12},
    {ControlKind::Button, kDeleteButton, "&Delete", 208, 38, 60, 12},
    {ControlKind::Button, 104, "&MCI", 208, 56, 60, 12},
    {ControlKind::Button, 105, "&EMS", 208, 68, 60, 12},
    {ControlKind::Button, 106, "&X.400", 208, 80, 60, 12},
    {ControlKind::Button, 107, "&Fax", 208, 92, 60, 12},
    {ControlKind::Button, 108, "&Telex", 208, 104, 60, 12},
    {ControlKind::Button, 109, "&PDS", 208, 116, 60, 12},
    {ControlKind::Button, 110, "I&nternet", 208, 128, 60, 12},
    {ControlKind::Button, 111, "&Local ZEL", 208, 140, 60, 12},
    {ControlKind::Button, IDCANCEL, "&Cancel", 208, 158, 60, 12},
};

constexpr DialogItemTemplate kSearchItems[] = {
    {ControlKind::Static, IDC_STATIC, "Enter what to search for", 4, 4, 180, 8},
    {ControlKind::Edit, kSearchEdit, "", 4, 16, 180, 12, ES_AUTOHSCROLL},
    {ControlKind::DefaultButton, IDOK, "OK", 40, 34, 48, 14},
    {ControlKind::Button, IDCANCEL, "Cancel", 100, 34, 48, 14},
};
// The id is 0 because this template is never looked up by number; SearchEntry passes it directly.
constexpr DialogTemplate kSearch{0, "Search", kFont, 8, 40, 40, 188, 54, kSearchItems};

// Field 1, the alias, has the same label in each dialog and is therefore added by EntryItems.
struct EntryDialog {
  const char* caption;
  std::vector<const char*> labels;  // fields 2..n
};

// Indexed by kind - 1. The number of labels decides how many edits a dialog gets, so an empty
// label still counts: X.400 has 18 here, which with the alias makes nineteen fields. The count has
// to agree with FieldCount, by which ShowEntryDialog addresses the edits.
const std::array<EntryDialog, 8>& EntryDialogs() {
  static const std::array<EntryDialog, 8> dialogs = {{
      {"MCI", {"&Formal Name:", "&Account ID#:"}},
      {"EMS", {"&To:", "&EMS:", "MBX:", "MBX:", "MBX:", "MBX:", "MBX:", "MBX:", "MBX:"}},
      {"X.400",
       {"S=", "A=", "G=", "I=", "Q=", "OU1=", "OU2=", "OU3=", "OU4=", "O=", "C=", "P=", "DDA:", "DDA:", "DDA:", "DDA:",
        "", ""}},
      {"FAX", {"To:", "FAX:", ""}},
      {"TELEX", {"To:", "TELEX:"}},
      {"PDS", {"To:", "Company:", "Address 1:", "Address 2:", "City, State Zip:", "Country:"}},
      {"Internet", {"&Internet address:", "Char conversion:"}},
      {"Local ZEL", {"&Local ZEL:"}},
  }};
  return dialogs;
}

// Field 3 gets edit 106 and label 105. The label is pushed just before its edit because a mnemonic
// in a static control moves the focus to the next control.
void AddField(std::vector<DialogItemTemplate>* items, int field, const char* label, short x, short labelWidth,
              short editWidth, short y) {
  // Without a label the edit keeps its indent, so it stays in line with the others.
  if (*label != '\0') items->push_back({ControlKind::Static, FieldEditId(field) - 1, label, x, y, labelWidth, 8});
  items->push_back({ControlKind::Edit, FieldEditId(field), "", static_cast<short>(x + labelWidth + 2), y, editWidth, 12,
                    ES_AUTOHSCROLL});
}

// The items of entry dialog `kind`: one column, or two for the nineteen
// fields of X.400; the MS Mail name and the buttons below them.
std::vector<DialogItemTemplate> EntryItems(int kind, short* width, short* height) {
  // Rows are placed from the top down and the height follows from them, so width and height are
  // results that the template needs afterwards.
  const EntryDialog& d = EntryDialogs()[static_cast<std::size_t>(kind - 1)];
  std::vector<DialogItemTemplate> items;
  short bottom = 0;
  if (kind == kX400Kind) {
    *width = 280;
    AddField(&items, 1, kNameLabel, 4, 68, 196, 6);
    for (std::size_t i = 0; i < d.labels.size(); ++i) {
      // Labels 0 to 8 go left and 9 to 17 right. Index 9 starts again at y = 20, and index 17
      // lands at 20 + 8 * 12 = 116, which makes the bottom 128.
      const bool right = i >= 9;
      auto y = static_cast<short>(20 + (right ? i - 9 : i) * 12);
      AddField(&items, static_cast<int>(i) + 2, d.labels[i], right ? 142 : 4, 24, 104, y);
      bottom = std::max<short>(bottom, static_cast<short>(y + 12));
    }
  } else {
    *width = 232;
    AddField(&items, 1, kNameLabel, 4, 68, 150, 6);
    for (std::size_t i = 0; i < d.labels.size(); ++i)
      AddField(&items, static_cast<int>(i) + 2, d.labels[i], 4, 68, 150, static_cast<short>(18 + i * 12));
    // MCI with two labels ends at 18 + 2 * 12 = 42; the text then stands at 46, the buttons at 58,
    // and the height is 78.
    bottom = static_cast<short>(18 + d.labels.size() * 12);
  }
  const auto text = static_cast<short>(bottom + 4);
  items.push_back({ControlKind::Static, kMsMailText, "MS Mail :", 4, text, static_cast<short>(*width - 8), 8});
  const auto buttons = static_cast<short>(text + 12);
  // The buttons lie evenly about the middle: at width 232 it is 116, with "Save" from 60 to 108
  // and "Cancel" from 124 to 172.
  const auto middle = static_cast<short>(*width / 2);
  items.push_back({ControlKind::DefaultButton, IDOK, "&Save", static_cast<short>(middle - 56), buttons, 48, 14});
  items.push_back({ControlKind::Button, IDCANCEL, "&Cancel", static_cast<short>(middle + 8), buttons, 48, 14});
  *height = static_cast<short>(buttons + 20);
  return items;
}

// Keeps the item vectors together with the templates made from them, so both last equally long.
struct Templates {
  std::array<std::vector<DialogItemTemplate>, 8> entryItems;
  std::vector<DialogTemplate> dialogs;
};

// Built on the first call and then kept for the rest of the program, so the returned reference
// stays valid.
const Templates& AllTemplates() {
  static const Templates all = [] {
    Templates t;
    t.dialogs.push_back({kMainDialog, kAppName, kFont, 8, 10, 10, 276, 176, kMainItems});
    for (int kind = 1; kind <= 8; ++kind) {
      short width = 0, height = 0;
      auto& items = t.entryItems[static_cast<std::size_t>(kind - 1)];
      // The items are filled in before the template is pushed, because the call also yields the
      // width and height used there.
      items = EntryItems(kind, &width, &height);
      t.dialogs.push_back({static_cast<WORD>(100 + kind), EntryDialogs()[static_cast<std::size_t>(kind - 1)].caption,
                           kFont, 8, 20, 10, width, height, items});
    }
    return t;
  }();
  return all;
}

}  // namespace

// Holds the main and the eight entry dialogs; the search dialog is left out, as SearchTemplate
// hands it over directly.
zel::ui::ModuleResources DialogResources() {
  zel::ui::ModuleResources r;
  r.dialogs = AllTemplates().dialogs;
  return r;
}

const DialogTemplate& SearchTemplate() { return kSearch; }

}  // namespace zeladdr
