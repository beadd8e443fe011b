// PKUNZIP, the built program under that name, extracting a ZIP of PKZIP 1.x's methods as our
// packers write them: every method and variant, each member checked by its CRC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archivers/test_data.h"
#include "archivers/test_support.h"
#include "archivers/zip/zip_fixture_writer.h"

namespace {

TEST(Pkzip1FrontEnd, PkunzipExtractsEveryMethodAndFailsADamagedMemberAlone) {
  TempDir dir;
  ASSERT_EQ(symlink(archivers_program().c_str(), (dir / "PKUNZIP.EXE").c_str()), 0);
  const std::vector<Pkzip1Member> members = {
      {"SHRUNK.TXT", 1, 0, to_bytes(text_data(30000, 1) + run_data(10000, 1))},
      {"REDUCED1.TXT", 2, 0, to_bytes(text_data(30000, 2) + run_data(10000, 2))},
      {"REDUCED2.TXT", 3, 0, to_bytes(text_data(30000, 3) + run_data(10000, 3))},
      {"REDUCED3.TXT", 4, 0, to_bytes(text_data(30000, 4) + run_data(10000, 4))},
      {"REDUCED4.TXT", 5, 0, to_bytes(text_data(30000, 5) + run_data(10000, 5))},
      {"IMPL4K2.TXT", 6, 0, to_bytes(text_data(30000, 6) + run_data(10000, 6))},
      {"IMPL8K2.TXT", 6, 2, to_bytes(text_data(30000, 7) + run_data(10000, 7))},
      {"IMPL4K3.TXT", 6, 4, to_bytes(text_data(30000, 8) + run_data(10000, 8))},
      {"IMPL8K3.TXT", 6, 6, to_bytes(text_data(30000, 9) + run_data(10000, 9))},
      {"BADCRC.TXT", 6, 6, to_bytes(text_data(30000, 10) + run_data(10000, 10)), true},
  };
  Bytes zip = make_pkzip1_archive(members);
  write_file(dir / "OLD.ZIP", std::string(zip.begin(), zip.end()));
  RunResult r = run_program({dir / "PKUNZIP.EXE", "OLD.ZIP", "OUT\\"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::string out;
  for (const Pkzip1Member& m : members) {
    out += (m.bad_crc ? "  failed     " : "  extracted  ") + m.name + "\n";
  }
  EXPECT_EQ(r.out, out + "OLD.ZIP: 9 extracted, 0 skipped, 1 failed\n");
  EXPECT_EQ(r.err.rfind("PKUNZIP: BADCRC.TXT (imploded): CRC error", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  std::vector<std::string> names;
  for (const Pkzip1Member& m : members) {
    if (m.bad_crc) continue;
    names.push_back(m.name);
    EXPECT_EQ(read_file(dir / ("OUT/" + m.name)), std::string(m.data.begin(), m.data.end()))
        << m.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_tree(dir / "OUT"), names);
}

}  // namespace
