// The 16-bit editor's dialog resources, in dialog units: the main dialog
// 109 and the entry dialogs 101 to 108 (kind + 100), and the input dialog
// of the search.
//
// Main dialog 109: list box 101 "&Name" (sorted) and the buttons 102
// "Ed&it", 103 "&Search", 120 "&Delete", 104 to 111 (one per kind of new
// entry) and 2 "&Cancel". Entry dialogs: field i is edit 100 + 2i beside
// its label (edit id - 1), static 201 "MS Mail :", buttons 1 "&Save" and 2
// "&Cancel". Every dialog fits a screen of 80 x 25.
#pragma once

#include "platform/ui/dialog.h"

namespace zeladdr {

constexpr WORD kMainDialog = 109;
constexpr int kNameList = 101;
constexpr int kEditButton = 102;
constexpr int kSearchButton = 103;
constexpr int kDeleteButton = 120;
constexpr int kFirstKindButton = 104;  // 104 MCI .. 111 Local ZEL: kind = id - 103
constexpr int kLastKindButton = 111;
constexpr int kMsMailText = 201;
constexpr int kSearchEdit = 101;

constexpr const char* kAppName = "ZEL Addressing";

constexpr int FieldEditId(int field) { return 100 + 2 * field; }

// The templates 109 and 101..108, for registration with the program's module.
zel::ui::ModuleResources DialogResources();
const zel::ui::DialogTemplate& SearchTemplate();

}  // namespace zeladdr
