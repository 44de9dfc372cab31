// The state of one setup run.
#include "setupapi/setup_state.h"

#include <string.h>

namespace zel::setup {
namespace {

SetupState g_state;

}  // namespace

SetupState& State() { return g_state; }

void ResetSetupState() {
  ForgetPassword(&g_state.parameters.password);
  g_state = SetupState{};
}

void ForgetPassword(std::string* password) {
  if (password->empty()) return;
  explicit_bzero(password->data(), password->size());
  password->clear();
}

}  // namespace zel::setup
