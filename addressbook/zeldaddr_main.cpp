// ZELDADDR: the 32-bit address book editor. Its one parameter is the base
// directory of its settings file; it starts in the directory the user
// stands in.
#include <string>
#include <vector>

#include "addressbook/zeldaddr_form.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zeladdr::RunZeldaddr(args);
}
