// Command line, drivers and exit codes.
#include "msmail/poinstall/cli.h"

#include <cstring>

#include "msmail/poinstall/memory.h"
#include "msmail/poinstall/trace.h"
#include "msmail/poinstall/transactions.h"
#include "platform/dos/files.h"

namespace mlinst {
namespace {

// Turns the command line into one create, update or remove run on a post office and returns its
// result as the exit code. Main calls parseArgs, answers a help request, lets verifyArgs fill in
// defaults and refuse contradictions, then picks one driver by the action bit. All of it travels
// in one InstallArgs, whose usRetcode gathers a bit for each recognized option. The drivers rely
// on verifyArgs having run. Each confirms the post office and the state of the service before it
// starts the transaction that changes files.
constexpr std::size_t kMaxValue = 255;
constexpr const char* kBadArgs = "There are problems with the arguments.  Use INSTALL -h for help.";

// The defaults stand for an argument that could not be read: '0' is no option's letter, so
// parseArgs treats it as unknown. As "-S" and "-S0" both give the value "0", only hasValue tells
// them apart.
struct Argument {
  char letter = '0';
  std::string value = "0";
  bool hasValue = false;
};

// A dash, one character, optional blanks, then up to 255 non-blank characters.
Argument ReadArgument(const char* text) {
  Argument a;
  if (text == nullptr || text[0] != '-' || text[1] == '\0') return a;
  a.letter = text[1];
  const char* p = text + 2;
  while (*p == ' ' || *p == '\t') ++p;
  // The value ends at the first blank or after 255 characters, and the rest is dropped: "-TC:\A B"
  // gives "C:\A". Each argument is read alone, so "-D M:" has a value only when it arrives as one
  // argument.
  std::size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t' && n < kMaxValue) ++n;
  if (n > 0) {
    a.value.assign(p, n);
    a.hasValue = true;
  }
  return a;
}

// The options that only set their bit, or set it and take their value into
// one field (the fallback when the option has none, else the value as read);
// each traces its own line.
struct Option {
  char letter;
  std::uint16_t bit;
  // Needs one %s exactly when field is set, because parseArgs passes the field's text only then.
  const char* trace;
  // Null for an option that has only a bit.
  std::string InstallArgs::*field;
  const char* fallback;
};

constexpr Option kOptions[] = {
    {'C', CREAT_G, "CREAT_G bit flipped.\n", nullptr, nullptr},
    {'D', DATAPATH, "DATAPATH bit flipped; downstream path=[%s].\n", &InstallArgs::dataPath, "M:"},
    {'H', HELP, "HELP bit flipped.\n", nullptr, nullptr},
    {'N', DOWNNET, "DOWNNET bit flipped; downstream PO=[%s].\n", &InstallArgs::downNet, nullptr},
    {'P', DOWNPOST, "DOWNPOST bit flipped; PostOffice=[%s].\n", &InstallArgs::downPost, nullptr},
    {'S', SVCTYPE, "SVCTYPE bit flipped; Service=[%s]\n", &InstallArgs::service, nullptr},
    {'T', TEMPLATE, "TEMPLATE bit flipped; template path=[%s].\n", &InstallArgs::templatePath, nullptr},
    {'U', UPD_G, "UPD_G bit flipped.\n", nullptr, nullptr},
    {'V', VERBOSE, "VERBOSE bit flipped.\n", nullptr, nullptr},
};

// Expects an upper-case letter. Null sends parseArgs on to its switch.
const Option* FindOption(char letter) {
  for (const Option& option : kOptions)
    if (option.letter == letter) return &option;
  return nullptr;
}

// Changes only a to z and leaves any other character as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string s) {
  for (auto& c : s) c = Upper(c);
  return s;
}

// Writes to standard output directly and not through the trace, so the help text appears without
// -V.
void Out(const std::string& s) {
  std::size_t done = 0;
  zel::dos::Write(zel::dos::kStdOut, s.data(), s.size(), &done);
}

// Both names become part of the format string, so neither may contain a percent sign.
void Memory(const char* when, const char* call) {
  TRACEDEBUG(TR_DEBUG, (std::string("Memory available ") + when + " " + call + " = %u\n").c_str(),
             static_cast<unsigned>(MM_Available()));
}

}  // namespace

// Leaves the strings empty, which is how verifyArgs later recognizes a missing -N or -P.
void initInstall(InstallArgs* args) { *args = InstallArgs{}; }

// Reads the arguments twice: first only for -V, so that the trace is running when the second pass
// reports each argument, wherever -V stands. Returns the gathered bits; 0 means that no option was
// recognized.
std::uint16_t parseArgs(int argc, const char* const* argv, InstallArgs* args) {
  TraceScope scope("parseArgs");
  // Stays -1 without -V, and then no trace is started. With several, the last one decides.
  int level = -1;
  for (int i = 1; i < argc; ++i) {
    Argument a = ReadArgument(argv[i]);
    if (Upper(a.letter) != 'V') continue;
    // The code word counts in all lower or all upper case; mixed case gives the ordinary level.
    level = (a.hasValue && (a.value == kDebugCodeWord || a.value == UpperText(kDebugCodeWord))) ? TR_DEBUG : TR_INFO;
  }
  if (level >= 0) TRACEINIT(level, zel::dos::kStdOut);

  // A reference into args, and bits are only ever added, so initInstall has to come first.
  std::uint16_t& bits = args->usRetcode;
  for (int i = 1; i < argc; ++i) {
    TRACEDEBUG(TR_DEBUG, "argv[%d]=[%s]\n", i, argv[i]);
    Argument a = ReadArgument(argv[i]);
    TRACEDEBUG(TR_INFO, "Argument %u of %u [%s]", static_cast<unsigned>(i), static_cast<unsigned>(argc - 1), argv[i]);
    const char letter = Upper(a.letter);
    if (const Option* option = FindOption(letter)) {
      bits |= option->bit;
      if (option->field == nullptr) {
        TRACEDEBUG(TR_DEBUG, option->trace);
      } else {
        std::string& field = args->*option->field;
        // A bare -D gives "M:", while a bare -S, with no fallback, gives "0". A repeated option
        // replaces the earlier value.
        field = option->fallback != nullptr && !a.hasValue ? std::string(option->fallback) : a.value;
        TRACEDEBUG(TR_DEBUG, option->trace, field);
      }
      continue;
    }
    switch (letter) {
      case 'G':
        // "-GNABC" gives the name "ABC" and "-GN" gives "0"; "-G" or any other value selects the
        // gateway post office. Since -GN does not set LOCAL_GATE, a create or update still needs
        // -G or -I beside it.
        if (a.hasValue && Upper(a.value[0]) == 'N') {
          bits |= GATENAME;
          args->gateName = a.value.size() > 1 ? a.value.substr(1) : "0";
          TRACEDEBUG(TR_DEBUG, "GATENAME bit flipped, gatename=[%s]\n", args->gateName);
        } else {
          bits |= LOCAL_GATE;
          args->indirect = 0;
          TRACEDEBUG(TR_DEBUG, "LOCAL_GATE bit flipped.\n");
        }
        break;
      case 'I':
        bits |= INDIR_GATE;
        args->indirect = 1;
        TRACEDEBUG(TR_DEBUG, "INDIR_GATE bit flipped.\n");
        break;
      case 'R':
        bits |= REM_G;
        TRACEDEBUG(TR_DEBUG, "REM_G bit flipped.\n");
        // Any other value after -R is ignored and leaves deleteQueue at 0.
        if (a.hasValue && (a.value == "y" || a.value == "Y")) {
          args->deleteQueue = 1;
          TRACEDEBUG(TR_DEBUG, "REM_G has delete queue flag enabled\n");
        }
        break;
      default:
        TRACEDEBUG(TR_DEBUG, "Unknown arg letter detected [%c].\n", a.letter);
        break;
    }
  }
  TRACEDEBUG(TR_DEBUG, "usRetcode = [%d]\n", static_cast<int>(bits));
  return bits;
}

// Changes args as well as checking it: it sets the default action and the default data path, on
// which the drivers depend.
Result verifyArgs(InstallArgs* args) {
  TraceScope scope("verifyArgs");
  std::uint16_t& bits = args->usRetcode;
  // Each comparison adds 0 or 1, so this is the number of actions asked for. "-G -SMHS" gives 0
  // and becomes a create.
  int actions = ((bits & REM_G) != 0) + ((bits & UPD_G) != 0) + ((bits & CREAT_G) != 0);
  if (actions == 0) {
    bits |= CREAT_G;
    TRACEDEBUG(TR_INFO, "Setting default action as create.");
  } else if (actions > 1) {
    TRACEDEBUG(TR_ERROR, "More than one action flag (-R, -U, -C) specified.");
    return RC_BAD_ARGS;
  }
  // Equal sides mean that both flags or neither were given. Remove is exempt, as FC_GtwRemove
  // takes no such choice.
  if (!(bits & REM_G) && ((bits & INDIR_GATE) != 0) == ((bits & LOCAL_GATE) != 0)) {
    TRACEDEBUG(TR_ERROR, "Must specify one of either gateway flag (-I, -G).");
    return RC_BAD_ARGS;
  }
  if (!(bits & DATAPATH)) {
    TRACEDEBUG(TR_INFO, "Setting the default data path to M:");
    args->dataPath = "M:";
  }
  // A bare -N or -P passes, because parseArgs has stored "0" for it. This also applies to a remove
  // given with -I.
  if ((bits & INDIR_GATE) && (args->downNet.empty() || args->downPost.empty())) {
    TRACEDEBUG(TR_ERROR, "Must supply the downstream network and postoffice.");
    return RC_BAD_ARGS;
  }
  return RC_SUCCESS;
}

// The checks come first, so that FC_GtwInstall is reached only with a post office present and the
// service not yet installed.
Result installGate(InstallArgs* a) {
  TraceScope scope("installGate");
  Memory("before", "FC_IsPo");
  int po = FC_IsPo(a->dataPath);
  Memory("after", "FC_IsPo");
  if (!po) {
    TRACEDEBUG(TR_ERROR, "%s; path=[%s]", ResultText(RC_NO_PO), a->dataPath);
    return RC_NO_PO;
  }
  if (a->usRetcode & TEMPLATE) {
    Memory("before", "FC_TemplateInstall");
    Result r = FC_TemplateInstall(a->templatePath, a->dataPath, a->service);
    Memory("after", "FC_TemplateInstall");
    if (r == RC_UNSUPPORTED) {
      TRACEDEBUG(TR_ERROR, "Adding template files is an unsupported function.");
      return RC_UNSUPPORTED;
    }
  }
  // After verifyArgs a create has exactly one of these bits, so this return is taken only when the
  // driver is called some other way.
  if (!(a->usRetcode & (INDIR_GATE | LOCAL_GATE))) return RC_SUCCESS;
  Memory("before", "FC_ChkInstall");
  Result c = FC_ChkInstall(a->dataPath, &a->service, nullptr, nullptr, nullptr, &a->gateName);
  Memory("after", "FC_ChkInstall");
  // FC_ChkInstall answers 1 for installed and 0 for not installed; other values are errors. Here 0
  // is the answer needed to go on.
  if (c == 1) {
    TRACEDEBUG(TR_ERROR, "Gateway service type has already been installed.");
    return RC_NOT_INSTALLED;
  }
  if (c != 0) {
    TRACEDEBUG(TR_ERROR, "%s", ResultText(c));
    return c;
  }
  Memory("before", "FC_GtwInstall");
  Result r = FC_GtwInstall(a->dataPath, &a->service, a->indirect, &a->downNet, &a->downPost, &a->gateName);
  Memory("after", "FC_GtwInstall");
  if (r != RC_SUCCESS)
    TRACEDEBUG(TR_ERROR, "RetCode %d, %s", static_cast<int>(r), ResultText(r));
  else
    TRACEDEBUG(TR_INFO, "%s gateway installed successfully.", a->service);
  return r;
}

namespace {
// The shared start of update and remove: the service must be installed.
// A busy post office (8) and a needed restore (12) are reported as such,
// never as "not installed".
Result CheckInstalled(InstallArgs* a) {
  Memory("before", "FC_IsPo");
  int po = FC_IsPo(a->dataPath);
  Memory("after", "FC_IsPo");
  if (!po) {
    TRACEDEBUG(TR_ERROR, "%s; path=[%s]", ResultText(RC_NO_PO), a->dataPath);
    return RC_NO_PO;
  }
  Memory("before", "FC_ChkInstall");
  Result c = FC_ChkInstall(a->dataPath, &a->service, nullptr, nullptr, nullptr, &a->gateName);
  Memory("after", "FC_ChkInstall");
  // The reverse of installGate: 1 is the good answer, and 0 means there is nothing to update or
  // remove.
  if (c == 1) return RC_SUCCESS;
  if (c == 0)
    TRACEDEBUG(TR_ERROR, "Gateway service type has not been installed.");
  else
    TRACEDEBUG(TR_ERROR, "%s", ResultText(c));
  // A busy post office, and backups of an interrupted transaction, are
  // told as such: "not installed" would hide the restore that is needed.
  return c == RC_LOCKED || c == RC_RESTORE_NEEDED ? c : RC_NOT_INSTALLED;
}
}  // namespace

Result updateGate(InstallArgs* a) {
  TraceScope scope("updateGate");
  // Works because RC_SUCCESS is 0: any other result ends the update before a file is changed.
  if (Result c = CheckInstalled(a)) return c;
  Memory("before", "FC_GtwUpdate");
  Result r = FC_GtwUpdate(a->dataPath, &a->service, a->indirect, &a->downNet, &a->downPost, &a->gateName);
  Memory("after", "FC_GtwUpdate");
  if (r != RC_SUCCESS)
    TRACEDEBUG(TR_ERROR, "Retcode = %d, %s", static_cast<int>(r), ResultText(r));
  else
    TRACEDEBUG(TR_INFO, "%s gateway successfully updated.", a->service);
  return r;
}

Result removeGate(InstallArgs* a) {
  TraceScope scope("removeGate");
  if (Result c = CheckInstalled(a)) return c;
  Memory("before", "FC_GtwRemove");
  // deleteQueue is 1 only after -Ry; otherwise the transaction is told to leave queued mail.
  Result r = FC_GtwRemove(a->dataPath, &a->service, &a->gateName, a->deleteQueue);
  Memory("after", "FC_GtwRemove");
  if (r != RC_SUCCESS)
    TRACEDEBUG(TR_ERROR, "Retcode = %d, %s", static_cast<int>(r), ResultText(r));
  else
    TRACEDEBUG(TR_INFO, "%s gateway successfully removed.", a->service);
  return r;
}

void printHelp() {
  // Hides the option table of the same name above. The empty string ends the list, so new rows go
  // before it.
  static const char* const kOptions[] = {
      "-R[y]  Remove the gateway configuration (-Ry to delete queued mail)",
      "-U     Update the gateway configuration",
      "-C     Create the gateway configuration",
      "-I     Indirect (downstream) postoffice installation",
      "-G     Gateway postoffice installation",
      "-GN    SNADS/PROFS gateway name",
      "-V     Verbose output",
      "-T     Custom template installation (with full path)",
      "-S     Type of gateway service",
      "-D     Path to postoffice data files",
      "-N     Downstream via this network name",
      "-P     Downstream via this postoffice",
      "-H     Help to display command line options",
      "",
  };
  std::string text =
      "INSTALL.EXE (Version 1.00)\n"
      "Args: -[R[y]UC] -[IG] [-V] [-Tpath] -S[service] -D[path] [-Nname]\n"
      "      [-Pname] [-GNname] [-H]\n\n";
  for (const char* const* o = kOptions; **o != '\0'; ++o) text += std::string("\t") + *o + "\n";
  text += "\nDefault values are: -C -DM:\n";
  text += "Valid service types: MCI, X400, FAX, MHS, SMTP, PROFS\n";
  Out(text);
}

// Writes the lowest bit first, so REM_G is the leftmost digit: CREAT_G with LOCAL_GATE, 0x0014,
// gives 0010100000000000.
void printBits(std::uint16_t optionWord) {
  std::string bits;
  for (int i = 0; i < 16; ++i) bits += (optionWord >> i) & 1 ? '1' : '0';
  TRACEDEBUG(TR_DEBUG, "Options set are: %s\n", bits);
}

int Main(int argc, const char* const* argv) {
  InstallArgs args;
  initInstall(&args);
  // An empty command line ends here too, so the default action needs at least one recognized
  // option.
  if (parseArgs(argc, argv, &args) == 0) {
    TRACEDEBUG(TR_INFO, kBadArgs);
    return RC_BAD_ARGS;
  }
  // Comes before verifyArgs, so a default action does not show in these bits.
  printBits(args.usRetcode);
  // Help comes before the checks and so wins over contradictory or incomplete options.
  if (args.usRetcode & HELP) {
    printHelp();
    return RC_SUCCESS;
  }
  if (verifyArgs(&args) != RC_SUCCESS) {
    TRACEDEBUG(TR_INFO, kBadArgs);
    return RC_BAD_ARGS;
  }
  // verifyArgs has left exactly one action bit, so what is neither create nor update must be
  // remove.
  if (args.usRetcode & CREAT_G) return installGate(&args);
  if (args.usRetcode & UPD_G) return updateGate(&args);
  return removeGate(&args);
}

}  // namespace mlinst
