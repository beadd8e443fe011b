// kelvo-archivers: one program, installed as PKUNZIP.EXE, LHA.EXE, ARJ.EXE, PKXARC.COM,
// PAK.EXE, ZOO.EXE, UNRAR.EXE and SCAN.EXE.
#include <iostream>

#include "archivers/front_ends/applets.h"

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  int status = run_applet(argc > 0 ? argv[0] : "", args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
