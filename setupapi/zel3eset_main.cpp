// ZEL3ESET: the setup program that installs and removes instances of the
// gateway. It runs in its setup folder (the folder that holds zel3eset.inf
// and the files it copies) and shows its dialogs on the terminal, or takes
// every answer from a file:
//
//   ZEL3ESET                   on a terminal: a person answers
//   ZEL3ESET --answers FILE    scripted (answer_script.h): the file, which
//                              only its owner may read, answers every
//                              dialog and message box
//
// Exit code 0; a scripted run ends with 0 only when setup completed as the
// answers said (every answer used), else 1; 2 for a bad command line or an
// answer file that is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/ui/modal.h"
#include "setupapi/answer_script.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_flows.h"

namespace {

using zel::setup::AnswerScript;
using zel::setup::SetupOutcome;

int Usage() {
  std::fprintf(stderr,
               "usage: ZEL3ESET                  (on a terminal, in the setup folder)\n"
               "       ZEL3ESET --answers FILE   (every dialog answered from FILE)\n");
  return 2;
}

std::optional<AnswerScript> g_script;

// How a scripted run ended.
int ScriptedExitCode() {
  if (g_script->Outcome() != SetupOutcome::kComplete || g_script->Failed()) return 1;
  if (g_script->Left() > 0) {
    std::fprintf(stderr, "ZEL3ESET: %zu answers were not asked for\n", g_script->Left());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--answers") == 0) {
    std::string error;
    g_script = AnswerScript::Load(argv[2], &error);
    if (!g_script) {
      std::fprintf(stderr, "ZEL3ESET: the answer file %s is refused: %s\n", argv[2], error.c_str());
      return 2;
    }
    g_script->Start();
    zel::setup::SetProcessEndHook([] { std::exit(ScriptedExitCode()); });
    zel::setup::SetupMain("");
    return ScriptedExitCode();
  }
  if (argc != 1) return Usage();
  if (zel::ui::ActiveFace() != zel::ui::FaceKind::Terminal) {
    std::fprintf(stderr, "ZEL3ESET: its dialogs need a terminal; without one, give the answers in a file\n");
    return Usage();
  }
  return zel::setup::SetupMain("");
}
