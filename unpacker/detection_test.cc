#include "unpacker/detection.h"

#include "unpacker/test_support.h"

namespace {

TEST(DetectUnpackers, ReadyAndCannotFindLines) {
  struct Case {
    std::vector<std::string> programs;
    std::string expected;
  };
  const std::string k = C(14) + "Kelvo:";
  const Case cases[] = {
      {{"PKUNZIP.EXE", "PAK.EXE"},
       k + C(10) + " Ready to process; .ZIP .ARC .PAK \n" + k + C(12) +
           " Cannot find; LHA.EXE ARJ.EXE PKXARC.??? ZOO.EXE \n" + C(7)},
      {{"PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PKXARC.COM", "PAK.EXE", "ZOO.EXE"},
       k + C(10) + " Ready to process; .ZIP .LZH .ARJ .ARC .PAK .ZOO \n" + C(7)},
      {{"PKXARC.EXE", "PKXARC.COM"},
       k + C(10) + " Ready to process; .ARC \n" + k + C(12) +
           " Cannot find; PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE ZOO.EXE \n" + C(7)},
      {{},
       k + C(12) + " Cannot find; PKUNZIP.EXE LHA.EXE ARJ.EXE PKXARC.??? PAK.EXE ZOO.EXE \n" +
           C(7)},
  };
  for (const Case& c : cases) {
    FakePlatform f;
    f.files.add_directory("C:\\DL");
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\DL", &err));
    f.environment.variables["PATH"] = "/NONE:/BIN";
    // The current directory counts without being on PATH.
    for (const std::string& p : c.programs) {
      f.install_program((p == "PAK.EXE" ? "C:\\DL\\" : "C:\\BIN\\") + p);
    }
    Platform host = f.platform();
    RunState s;
    detect_unpackers(host, s);
    EXPECT_EQ(f.output.out, c.expected);
    EXPECT_TRUE(s.first_screen);
  }
}

TEST(DetectUnpackers, PresenceFlags) {
  FakePlatform f;
  f.install_program("C:\\PKXARC.COM");
  f.install_program("C:\\ZOO.EXE");
  Platform host = f.platform();
  RunState s;
  detect_unpackers(host, s);
  EXPECT_EQ(s.tool_presence.found, presence_of({ArchiveKind::arc, ArchiveKind::zoo}).found);
}

}  // namespace
