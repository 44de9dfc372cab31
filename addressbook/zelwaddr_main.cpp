// ZELWADDR: the 16-bit address book editor, on the settings file and the
// address file of the directory the user stands in.
#include "addressbook/start_dir.h"
#include "addressbook/zelwaddr_app.h"

int main() {
  zeladdr::StartWhereTheUserStands();
  return zeladdr::RunZelwaddr();
}
