// kelvo-archivers: one program, installed as PKUNZIP.EXE, LHA.EXE, ARJ.EXE, PKXARC.COM,
// PAK.EXE, ZOO.EXE and SCAN.EXE.
#include <clocale>
#include <iostream>

#include "archivers/applets.h"

int main(int argc, char** argv) {
  // Names flagged as UTF-8 in a ZIP have no form in the C locale; other names are taken as
  // stored, DOS code page bytes and all.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
  Args args(argv + 1, argv + argc);
  int status = run_applet(argc > 0 ? argv[0] : "", args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
