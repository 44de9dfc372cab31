// The gateway program with the doubles of service_double.h, run under the
// service control manager by the service frame's tests.
#include "gateway/service_control.h"
#include "gateway/tests/service_double.h"

int main(int argc, char** argv) {
  UseGatewayDoubles();
  return RunGatewayProgram(argc, argv);
}
