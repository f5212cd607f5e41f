// The main of every test program: GoogleTest's, with a deadline on each test.
#include "testkit/deadline.h"

int main(int argc, char** argv) {
  return gw::testkit::run_tests(argc, argv);
}
