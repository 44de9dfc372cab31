// ZEL3ESET's answer-file reader over arbitrary bytes: every file it takes
// is a list of dialog answers that each end with a press, or of boxes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "setupapi/answer_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = zel::setup::AnswerScript::Parse(text, &error);
  if (!script && error.rfind("line ", 0) != 0) std::abort();
  return 0;
}
