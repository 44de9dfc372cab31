// ZELWADDR: the 16-bit address book editor, on the settings file and the
// address file of the directory the user stands in.
#include "addressbook/zelwaddr_app.h"

int main() { return zeladdr::RunZelwaddr(); }
