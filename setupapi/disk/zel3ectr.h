// The offsets of the performance object's names and of its counters, as
// counters.ini names them for LODCTR.
#define ZELOBJ 0
#define ZELINMSG 2
#define ZELINERR 4
#define ZELOUTMSG 6
#define ZELOUTERR 8
