// kelvo-archivers: one program, installed as PKUNZIP.EXE, LHA.EXE, ARJ.EXE, PKXARC.COM,
// PAK.EXE, ZOO.EXE, UNRAR.EXE and SCAN.EXE.
#include <cstdio>

#include "archivers/front_ends/applets.h"

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  TextOut out(stdout), err(stderr);
  int status = run_applet(argc > 0 ? argv[0] : "", args, out, err);
  out.flush();
  return status;
}
