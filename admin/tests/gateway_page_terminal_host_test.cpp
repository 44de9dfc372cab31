// A person on an 80 x 25 terminal: zeladm under tmux opens the gateway's
// page, changes the thread count, meets a refusal, applies, and quits; the
// directory then holds the block the service will read. A few whole
// screens are kept beside the test in screens/.
#include <gtest/gtest.h>

#include <string>

#include "admin/tests/gateway_objects_fixture.h"
#include "gateway/settings_block.h"
#include "platform/mapi/buffer.h"
#include "platform/ui/tests/tmux_session.h"

namespace {

using zel::admintest::Block;
using zel::admintest::GatewayObjects;
using zel::admintest::Settings;
using zel::uitest::ExpectedScreen;
using zel::uitest::TmuxSession;
using zel::uitest::Trimmed;

std::string Kept(const std::string& name) { return ExpectedScreen(__FILE__, name); }

std::string Host() {
  const char* machine = std::getenv("ZEL_MACHINE");
  return "env ZEL_MACHINE=" + zel::uitest::Quote(machine ? machine : "./machine") +
         " " ZEL_BINDIR "/zeladm; echo \"zeladm ended: $?\"; sleep 60";
}

LONG StoredThreads() {
  std::string block = GatewayObjects::StoredBlock();
  ULONG count = 0;
  LPSPropValue values = nullptr;
  if (FAILED(HrReadExtensionData(static_cast<ULONG>(block.size()), reinterpret_cast<const BYTE*>(block.data()), nullptr,
                                 &count, &values)))
    return -1;
  GatewaySettings s;
  LONG threads = SUCCEEDED(HrGetGatewaySettings(count, values, &s)) ? s.cInboundThreads : -1;
  MAPIFreeBuffer(values);
  return threads;
}

TEST(GatewayPageOnTheTerminal, ChangeTheThreadCountAndApply) {
  ZEL_REQUIRE_TMUX();
  GatewayObjects::Create({Block(Settings{})});
  TmuxSession tmux(Host(), 80, 25);
  EXPECT_EQ(Trimmed(tmux.WaitFor("Gateway objects:")), Kept("object_list.txt"));

  tmux.Keys("Enter");
  tmux.WaitFor("ZEL Gateway Properties");
  tmux.Keys("Right Right");
  EXPECT_EQ(Trimmed(tmux.WaitFor("[Options]")), Kept("options_page.txt"));

  // Alt-T leads to the threads edit, its text selected; 0 is refused.
  tmux.Keys("Escape t");
  tmux.Text("0");
  tmux.Keys("Escape a");
  EXPECT_EQ(Trimmed(tmux.WaitFor("Thread count must be between 1 and 20.")), Kept("thread_refusal.txt"));
  tmux.Keys("Enter");
  tmux.WaitForGone("Thread count must be");

  // The focus is back in the threads edit, after the 0.
  tmux.Keys("BSpace");
  tmux.Text("7");
  tmux.Keys("Escape a");
  EXPECT_EQ(Trimmed(tmux.WaitFor("restart the")), Kept("restart_notice.txt"));
  tmux.Keys("Enter");
  tmux.WaitForGone("restart the");
  EXPECT_EQ(StoredThreads(), 7);

  tmux.Keys("Enter");  // OK closes the sheet
  tmux.WaitForGone("ZEL Gateway Properties");
  tmux.Keys("Escape");  // Exit
  std::string last = tmux.WaitFor("zeladm ended: 0");
  EXPECT_EQ(last.find("+-"), std::string::npos) << last;  // the program's screen is gone
  EXPECT_EQ(StoredThreads(), 7);
}

}  // namespace
