// The administrator's own pages of a gateway object, each with the number
// by which an extension may hide it:
//   3021 General       the display name (changeable), the object's name,
//                      its administrator extension
//   3022 Permissions   the accounts that may change the object
//   4009 Advanced      home server, routing list and computer
// and the host's own templates (the sheet and the object list).
#pragma once

#include <span>

#include "platform/ui/dialog.h"

namespace zel::adminhost {

class PropertySheet;

struct StandardPage {
  ULONG number;
  const char* title;
  WORD templateId;
  DLGPROC proc;
  // Checks the page's fields and keeps them in the sheet; false, after
  // saying why and focusing the field, when one is refused.
  bool (*save)(HWND page, PropertySheet& sheet);
};

std::span<const StandardPage> StandardPages();

// The module the host's templates are registered under.
HINSTANCE HostModule();

constexpr WORD IDD_SHEET = 1;
constexpr WORD IDD_OBJECT_LIST = 2;
constexpr int IDC_DISPLAY_NAME = 2001;
constexpr int IDC_OBJECT_NAME = 2002;
constexpr int IDC_EXTENSION = 2003;
constexpr int IDC_USERS = 2101;
constexpr int IDC_ACCESS = 2102;
constexpr int IDC_HOME_SERVER = 2201;
constexpr int IDC_ROUTING = 2202;
constexpr int IDC_COMPUTER = 2203;
constexpr int IDC_OBJECTS = 100;
constexpr int IDC_SELECTED = 101;
constexpr int IDC_PROPERTIES = 102;

}  // namespace zel::adminhost
