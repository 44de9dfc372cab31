// zeladm as a person starts it: on a terminal under tmux, and without one.
// Whatever way it ends, the terminal is left as it was.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/dapi/directory.h"
#include "platform/ui/tests/tmux_session.h"

namespace {

using zel::uitest::Quote;
using zel::uitest::TmuxSession;

std::string Machine() {
  const char* machine = std::getenv("ZEL_MACHINE");
  return machine ? machine : "./machine";
}

// zeladm in a pane; afterwards its exit status and the terminal's mode.
std::string InPane(const std::string& arguments) {
  return "trap '' INT; env ZEL_MACHINE=" + Quote(Machine()) + " " ZEL_BINDIR "/zeladm " + arguments +
         "; echo \"status $?\"; stty -a; sleep 60";
}

// The mode stty shows is a cooked terminal: lines, echo, signals.
void ExpectCooked(const std::string& screen) {
  std::set<std::string> flags;
  std::istringstream words(screen);
  for (std::string w; words >> w;) flags.insert(w);
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"})
    EXPECT_EQ(flags.count(flag), 1u) << flag << "\n" << screen;
}

// The screen's text with its lines joined, as a wrapped message reads.
std::string Joined(std::string screen) {
  std::erase(screen, '\n');
  return screen;
}

TEST(Zeladm, CtrlCEndsItAndTheTerminalIsRestored) {
  ZEL_REQUIRE_TMUX();
  TmuxSession tmux(InPane(""), 80, 25);
  std::string screen = tmux.WaitFor("Gateway objects:");
  EXPECT_NE(screen.find("< Exit >"), std::string::npos);
  tmux.Keys("C-c");
  screen = tmux.WaitFor("status 130");
  ExpectCooked(screen);
  EXPECT_EQ(screen.find("Gateway objects:"), std::string::npos) << screen;  // its screen is gone
}

TEST(Zeladm, ATerminalTooSmallIsSaidAndTheTerminalIsRestored) {
  ZEL_REQUIRE_TMUX();
  TmuxSession tmux(InPane(""), 60, 20);
  std::string screen = tmux.WaitFor("status 1");
  EXPECT_NE(
      Joined(screen).find("The window \"ZEL Administrator\" needs 75 x 17 character cells; this terminal has 60 x 20."),
      std::string::npos)
      << screen;
  ExpectCooked(screen);
}

TEST(Zeladm, WithoutATerminalItListsOrSaysWhatItNeeds) {
  const std::string dn = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=GW";
  zel::dapi::DirCreateObject(dn, "Mail-Gateway");
  zel::dapi::DirSetAttributes(dn, {{"Admin-Display-Name", {zel::dapi::DirValue::Text("The gateway")}}});
  std::string run = "env ZEL_MACHINE=" + Quote(Machine()) + " " ZEL_BINDIR "/zeladm";
  EXPECT_EQ(zel::uitest::Run(run + " list < /dev/null"), dn + "\tThe gateway\n");
  std::string said = zel::uitest::Run(run + " < /dev/null 2>&1; echo \"status $?\"");
  EXPECT_NE(said.find("zeladm shows its windows on a terminal"), std::string::npos) << said;
  EXPECT_NE(said.find("status 2"), std::string::npos) << said;
  said = zel::uitest::Run(run + " open 2>&1; echo \"status $?\"");
  EXPECT_NE(said.find("usage: zeladm"), std::string::npos) << said;
}

}  // namespace
