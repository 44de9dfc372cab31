// zeladm: the administrator host. It lists the directory's gateway objects
// and shows one as a property sheet with its extension's pages.
//
//   zeladm [--language LANGID]           the list of gateway objects
//   zeladm [--language LANGID] open DN   one object's property sheet
//   zeladm list                          the gateway objects as text
//
// LANGID (for instance 0x0407) is the administrator's language, which the
// extension's pages follow. The windows need a person on a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/adminhost/object_list.h"
#include "platform/adminhost/property_sheet.h"
#include "platform/ui/modal.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zeladm [--language LANGID] [list | open DN]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zel::adminhost;
  SheetOptions options;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--language") == 0) {
    char* end = nullptr;
    unsigned long language = std::strtoul(argv[at + 1], &end, 0);
    if (end == argv[at + 1] || *end != '\0' || language > 0xFFFF) return Usage();
    options.language = static_cast<LANGID>(language);
    at += 2;
  }
  std::string command = at < argc ? argv[at] : "";
  if (command == "list" && at + 1 == argc) {
    for (const auto& object : ListGatewayObjects())
      std::printf("%s\t%s\n", object.dn.c_str(), object.displayName.c_str());
    return 0;
  }
  if (!(command.empty() || (command == "open" && at + 2 == argc))) return Usage();
  if (zel::ui::ActiveFace() != zel::ui::FaceKind::Terminal) {
    std::fprintf(stderr,
                 "zeladm shows its windows on a terminal: run it on one (or set ZEL_UI_FACE=terminal), "
                 "or use \"zeladm list\".\n");
    return 2;
  }
  SetThreadUILanguage(options.language);
  if (command == "open") {
    auto sheet = PropertySheet::Open(argv[at + 1], options, nullptr);
    if (!sheet) return 1;
    sheet->RunModal();
    return 0;
  }
  HWND list = CreateObjectList(options);
  if (list == nullptr) return 1;
  zel::ui::RunModalLoop(list);
  DestroyWindow(list);
  return 0;
}
