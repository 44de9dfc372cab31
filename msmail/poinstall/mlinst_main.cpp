// MLINST: installs, updates and removes a gateway service in an MS Mail
// post office. The exit code is the result code (101: bad command line).
#include "msmail/poinstall/cli.h"

int main(int argc, char** argv) { return mlinst::Main(argc, argv); }
