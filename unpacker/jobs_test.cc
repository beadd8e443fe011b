// Several archives at once, on the in-memory machine: whatever order the archivers end in, the
// output, the files and the status are those of a run with KELVO_JOBS=1, no two archives with
// one directory run at once, and a program that is not our own runs alone.
#include "unpacker/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/dos_path.h"
#include "platform/fake_platform.h"
#include "unpacker/run.h"
#include "unpacker/test_support.h"

namespace {

using Strings = std::vector<std::string>;

// Everything a run leaves: its status, its two streams, every file with its content, and the
// calls of the program that is not ours, in order.
struct Outcome {
  int status = 0;
  std::string out, err;
  Strings files;
  Strings stub_calls;
  Strings commands;  // every command, sorted: the same ones ran
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "status " << o.status << "\nout:\n" << o.out << "\nerr:\n" << o.err << "\nfiles:\n";
  for (const std::string& f : o.files) os << "  " << f << "\n";
  os << "stub:\n";
  for (const std::string& c : o.stub_calls) os << "  " << c << "\n";
  return os;
}

// A machine with C:\DL holding archives of every kind and our own archivers in C:\KELVO beside
// the program; with stub, LHA.EXE there is someone else's program.
class Machine {
 public:
  // What each archive (by the packed file's content) holds, and how its archiver ends.
  std::map<std::string, Members> archives;
  std::map<std::string, int> results;
  Strings stub_calls;
  // Archivers started without waiting that ran together, at the most.
  size_t most_at_once = 0;
  bool shared_directory = false;
  bool stub_not_alone = false;

  explicit Machine(bool stub = false) {
    fake.files.add_directory("C:\\DL");
    std::string err;
    EXPECT_TRUE(fake.files.change_directory("C:\\DL", &err));
    fake.dos_interpreter.set_start_directory("C:\\DL");
    fake.environment.variables["PATH"] = "/KELVO";
    fake.environment.processors = 4;
    for (const char* name : {"PKUNZIP.EXE", "ARJ.EXE", "PAK.EXE", "ZOO.EXE", "LHA.EXE"}) {
      if (stub && std::string(name) == "LHA.EXE") continue;
      fake.install_own_archiver(std::string("C:\\KELVO\\") + name, archiver());
    }
    if (!stub) return;
    // Someone else's program: it runs alone and in order.
    fake.install_program("C:\\KELVO\\LHA.EXE", [this](const ProgramRun& run, FakeDosFiles& f) {
      stub_calls.push_back(run.command_line);
      stub_not_alone = stub_not_alone || !fake.runner.running().empty();
      return archiver()(run, f);
    });
  }

  void add(const std::string& name, const std::string& content) {
    fake.files.add_file("C:\\DL\\" + name, content);
  }

  Outcome run(const Strings& args, std::map<std::string, std::string> env,
              std::function<size_t(const std::vector<ProgramRun>&)> next_to_end = nullptr) {
    for (const auto& [name, value] : env) fake.environment.variables[name] = value;
    fake.runner.next_to_end = std::move(next_to_end);
    Platform host = fake.platform();
    Outcome o;
    o.status = run_kelvo(host, args);
    o.out = fake.output.out;
    o.err = fake.output.err;
    for (const std::string& entry : fake.files.tree()) {
      std::string content;
      o.files.push_back(entry + (fake.files.file_content(entry, &content) ? "=" + content : ""));
    }
    o.stub_calls = stub_calls;
    o.commands = fake.interpreter.commands;
    std::sort(o.commands.begin(), o.commands.end());
    return o;
  }

  FakePlatform fake;

 private:
  // Unpacks into the first word naming a directory (else into its current directory) what the
  // packed file, the first word naming a file, holds; says so on its output as it goes.
  FakeProgram archiver() {
    return [this](const ProgramRun& run, FakeDosFiles& files) {
      note_running(run);
      std::string packed, target;
      archiver_arguments(run, files, &packed, &target);
      Output& out = fake.runner.program_output();
      std::string content;
      if (packed.empty() || !files.file_content(packed, &content)) {
        out.write_error("cannot open the archive\n");
        return 2;
      }
      out.write("Archive: " + packed + "\n");
      for (const auto& [member, data] : archives[content]) {
        files.add_file(target + member, data);
        out.write("  inflating " + member + "\n");
      }
      auto r = results.find(content);
      if (r == results.end()) return 0;
      out.write_error("a member failed\n");
      return r->second;
    };
  }

  // No two archivers running at once unpack into one directory.
  void note_running(const ProgramRun& run) {
    const std::vector<ProgramRun>& running = fake.runner.running();
    most_at_once = std::max(most_at_once, running.size());
    Strings targets;
    for (const ProgramRun& r : running) {
      std::string target = r.args.size() > 1 ? r.args[1] : r.directory;
      if (std::find(targets.begin(), targets.end(), target) != targets.end()) {
        shared_directory = true;
      }
      targets.push_back(target);
    }
    static_cast<void>(run);
  }
};

// An ARJ volume: the main header's flags say whether the set goes on.
std::string arj_volume(bool more, const std::string& tail) {
  return std::string("\x60\xEA\x22\x00\x1E\x0B\x01\x00", 8) + (more ? '\x04' : '\x00') +
         std::string("\x00\x02", 2) + tail;
}

// The archives of a mixed directory: nesting, a failure, directories that coincide (A.ZIP and
// A.ARJ; G.ZIP.ZIP's directory is G.ZIP's name), names seen through short aliases, a volume
// set, the ZOO sequence, ARC, PAK and LZH.
void mixed(Machine& m) {
  m.add("A.ZIP", "a-zip");
  m.archives["a-zip"] = {{"A1.TXT", "1"}, {"IN.ARJ", "in-arj"}};
  m.archives["in-arj"] = {{"I.TXT", "i"}, {"DEEP.ZIP", "deep"}};
  m.archives["deep"] = {{"D.TXT", "d"}};
  m.add("A.ARJ", "a-arj");
  m.archives["a-arj"] = {{"A2.TXT", "2"}};
  m.add("B.ZIP", "b-zip");
  m.archives["b-zip"] = {{"B.TXT", "half"}};
  m.results["b-zip"] = 1;
  m.add("C.ZIP", "c-zip");
  m.archives["c-zip"] = {{"C.TXT", "c"}, {"SUB\\S.TXT", "s"}};
  m.add("E.ZIP", "empty");
  m.add("G.ZIP", "g");
  m.archives["g"] = {{"G.TXT", "g"}};
  m.add("G.ZIP.ZIP", "gg");
  m.archives["gg"] = {{"GG.TXT", "gg"}};
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    m.add("M" + n + ".ZIP", "m" + n);
    m.archives["m" + n] = {{"M" + n + ".TXT", n}};
  }
  m.add("D.ZOO", "d-zoo");
  m.archives["d-zoo"] = {{"Z.TXT", "z"}, {"ZIN.ZIP", "zin"}};
  m.archives["zin"] = {{"ZI.TXT", "zi"}};
  m.add("F.ARC", "f-arc");
  m.archives["f-arc"] = {{"F.TXT", "f"}};
  m.add("H.PAK", "h-pak");
  m.archives["h-pak"] = {{"H.TXT", "h"}};
  m.add("K.LZH", "k-lzh");
  m.archives["k-lzh"] = {{"K.TXT", "k"}, {"KIN.ZIP", "kin"}};
  m.archives["kin"] = {{"KI.TXT", "ki"}};
  m.add("L.LZH", "l-lzh");
  m.archives["l-lzh"] = {{"L.TXT", "l"}};
  m.add("Some Game (1).zip", "game");
  m.archives["game"] = {{"GAME.TXT", "g"}, {"in side.zip", "in-side"}};
  m.archives["in-side"] = {{"SIDE.TXT", "s"}};
  m.add("My Game.zoo", "my-zoo");
  m.archives["my-zoo"] = {{"MY.TXT", "m"}};
  m.add("SET.ARJ", arj_volume(true, "set"));
  m.add("SET.A01", arj_volume(false, "1"));
  m.archives[arj_volume(true, "set")] = {{"SET.TXT", "s"}};
}

// Orders in which the running archivers end: the first started first, the last first, and
// a few shuffles.
std::vector<std::pair<std::string, std::function<size_t(const std::vector<ProgramRun>&)>>>
orders() {
  std::vector<std::pair<std::string, std::function<size_t(const std::vector<ProgramRun>&)>>> o;
  o.emplace_back("first", [](const std::vector<ProgramRun>&) { return 0; });
  o.emplace_back("last", [](const std::vector<ProgramRun>& r) { return r.size() - 1; });
  for (unsigned seed = 1; seed <= 12; ++seed) {
    auto rng = std::make_shared<std::minstd_rand>(seed);
    o.emplace_back("shuffle " + std::to_string(seed),
                   [rng](const std::vector<ProgramRun>& r) { return (*rng)() % r.size(); });
  }
  return o;
}

struct Case {
  Strings args;
  std::map<std::string, std::string> env;
  std::string config;   // KELVO.CFG beside the program
  bool stub = false;    // LHA.EXE is someone else's
  bool at_once = true;  // archives are unpacked at once
};

TEST(Jobs, EveryOrderGivesWhatOneAtATimeGives) {
  const std::string external = "ArcProgram: UNARC.EXE\nSearch Str: *.ARC\n";
  const std::vector<Case> cases = {
      {{"-X"}, {}},
      {{"-XR"}, {}},
      {{"-XM"}, {}},
      {{"-XR"}, {{"KELVO_LIMITS", "bytes=3"}}},
      {{"-ZJOR"}, {{"KELVO_LIMITS", "archives=1"}}},
      {{"-XR", "-E(*.TXT)"}, {}},
      // Someone else's program, and an external unpacker, run alone. With the nested pass off
      // the rest goes at once; with it on nothing does, as such a program could run in any
      // nested pass.
      {{"-XIR"}, {}, "", true},
      {{"-X"}, {}, "", true, false},
      {{"-FXIR"}, {}, external},
      {{"-FX"}, {}, external, false, false},
  };
  for (const Case& c : cases) {
    std::string label =
        c.args[0] + (c.env.empty() ? "" : " " + c.env.begin()->second) + (c.stub ? " stub" : "");
    auto make = [&](Machine& m) {
      mixed(m);
      if (!c.config.empty()) {
        m.fake.files.add_file("C:\\KELVO\\KELVO.CFG", c.config);
        m.fake.install_own_archiver("C:\\KELVO\\UNARC.EXE");
      }
    };
    Machine one(c.stub);
    make(one);
    std::map<std::string, std::string> env1 = c.env;
    env1["KELVO_JOBS"] = "1";
    Outcome expected = one.run(c.args, env1);
    EXPECT_EQ(one.most_at_once, 0u) << label;
    for (auto& [name, order] : orders()) {
      Machine many(c.stub);
      make(many);
      Outcome got = many.run(c.args, c.env, order);
      EXPECT_EQ(got, expected) << label << ", " << name;
      EXPECT_FALSE(many.shared_directory) << label << ", " << name;
      EXPECT_FALSE(many.stub_not_alone) << label << ", " << name;
      EXPECT_LE(many.most_at_once, 4u) << label << ", " << name;  // one for each processor
      if (c.at_once) {
        EXPECT_GE(many.most_at_once, 2u) << label << ", " << name;
      } else {
        EXPECT_EQ(many.most_at_once, 0u) << label << ", " << name;
      }
    }
  }
}

// KELVO_JOBS=1 is a sweep of one archive at a time: its commands are today's, in today's
// order, and every one of them was waited for.
TEST(Jobs, OneJobIsTheSweepOfOneArchiveAtATime) {
  Machine m(true);
  mixed(m);
  Outcome o = m.run({"-X"}, {{"KELVO_JOBS", "1"}});
  EXPECT_EQ(m.most_at_once, 0u);
  EXPECT_EQ(m.fake.interpreter.commands,
            (Strings{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                     "ARJ E C:\\DL\\A\\IN.ARJ  C:\\DL\\A\\IN\\ ",
                     "PKUNZIP C:\\DL\\A\\IN\\DEEP.ZIP  C:\\DL\\A\\IN\\DEEP\\ ",
                     "PKUNZIP C:\\DL\\B.ZIP  C:\\DL\\B\\ ",
                     "RD B",
                     "PKUNZIP C:\\DL\\C.ZIP  C:\\DL\\C\\ ",
                     "PKUNZIP C:\\DL\\E.ZIP  C:\\DL\\E\\ ",
                     "RD E",
                     "PKUNZIP C:\\DL\\G.ZIP  C:\\DL\\G\\ ",
                     "PKUNZIP C:\\DL\\M0.ZIP  C:\\DL\\M0\\ ",
                     "PKUNZIP C:\\DL\\M1.ZIP  C:\\DL\\M1\\ ",
                     "PKUNZIP C:\\DL\\M2.ZIP  C:\\DL\\M2\\ ",
                     "PKUNZIP C:\\DL\\M3.ZIP  C:\\DL\\M3\\ ",
                     "PKUNZIP C:\\DL\\M4.ZIP  C:\\DL\\M4\\ ",
                     "PKUNZIP C:\\DL\\M5.ZIP  C:\\DL\\M5\\ ",
                     "PKUNZIP C:\\DL\\SOMEGA~1.ZIP  C:\\DL\\SOMEGA~1\\ ",
                     "PKUNZIP C:\\DL\\SOMEGA~1\\INSIDE~1.ZIP  C:\\DL\\SOMEGA~1\\INSIDE~1\\ ",
                     "PAK E C:\\DL\\F.ARC  C:\\DL\\F\\ ",
                     "ARJ E C:\\DL\\A.ARJ  C:\\DL\\A\\ ",
                     "ARJ E C:\\DL\\SET.ARJ  C:\\DL\\SET\\ ",
                     "PAK E C:\\DL\\H.PAK  C:\\DL\\H\\",
                     "COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL",
                     "CD D",
                     "ZOO -extract D.ZOO ",
                     "PKUNZIP C:\\DL\\D\\ZIN.ZIP  C:\\DL\\D\\ZIN\\ ",
                     "COPY C:\\DL\\MYGAME~1.ZOO C:\\DL\\MYGAME~1 > NUL",
                     "CD MYGAME~1",
                     "ZOO -extract MYGAME~1.ZOO ",
                     "LHA E C:\\DL\\K.LZH  C:\\DL\\K\\ ",
                     "PKUNZIP C:\\DL\\K\\KIN.ZIP  C:\\DL\\K\\KIN\\ ",
                     "LHA E C:\\DL\\L.LZH  C:\\DL\\L\\ "}))
      << o;
  EXPECT_EQ(m.stub_calls,
            (Strings{"LHA E C:\\DL\\K.LZH  C:\\DL\\K\\ ", "LHA E C:\\DL\\L.LZH  C:\\DL\\L\\ "}));
}

// A screen that cannot be held (no memory for it) leaves the sweep to one archive at a time.
TEST(Jobs, WithoutAHeldScreenArchivesGoOneAtATime) {
  Machine one, many;
  mixed(one);
  mixed(many);
  Outcome expected = one.run({"-XR"}, {{"KELVO_JOBS", "1"}});
  many.fake.output.can_hold = false;
  Outcome got = many.run({"-XR"}, {{"KELVO_JOBS", "8"}});
  EXPECT_EQ(got, expected);
  EXPECT_LE(many.most_at_once, 1u);
}

// An interrupt stops every archiver; each archive begun ahead says that its packed file is kept,
// in the sweep's order, and the run ends with 130, keeping every packed file not done.
TEST(Jobs, AnInterruptStopsEveryArchiveAndKeepsTheirPackedFiles) {
  Machine m;
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    m.add("M" + n + ".ZIP", "m" + n);
    m.archives["m" + n] = {{"M" + n + ".TXT", n}};
  }
  m.fake.runner.add_program("C:\\KELVO\\PKUNZIP.EXE", [&m](const ProgramRun& run, FakeDosFiles&) {
    if (run.command_line.find("M1.ZIP") != std::string::npos) m.fake.runner.interrupt = true;
    return 0;
  });
  Outcome o = m.run({"-ZR"}, {{"KELVO_JOBS", "3"}});
  EXPECT_EQ(o.status, 130);
  for (int i = 1; i < 6; ++i) {
    EXPECT_TRUE(m.fake.files.exists("C:\\DL\\M" + std::to_string(i) + ".ZIP")) << i;
  }
  size_t last = 0;
  for (int i = 1; i < 4; ++i) {
    std::string line =
        "Kelvo: ERROR M" + std::to_string(i) + ".ZIP was not fully unpacked, packed file kept\n";
    size_t at = o.out.find(line);
    ASSERT_NE(at, std::string::npos) << i << o.out;
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_EQ(o.out.find("M4.ZIP was not"), std::string::npos);  // never begun
  EXPECT_EQ(o.out.find("Kelvo Report"), std::string::npos);
}

TEST(Jobs, KelvoJobsIsANumberFromOne) {
  struct Row {
    std::optional<std::string> text;
    int processors;
    bool ok;
    int jobs;
  };
  const Row rows[] = {
      {std::nullopt, 4, true, 4}, {std::nullopt, 32, true, 8}, {std::nullopt, 1, true, 1},
      {"", 6, true, 6},           {"1", 16, true, 1},          {"3", 1, true, 3},
      {"8", 1, true, 8},          {"100", 1, true, 8},         {"99999999999999999999", 1, true, 8},
      {"0", 4, false, 0},         {"-2", 4, false, 0},         {"4x", 4, false, 0},
      {" 4", 4, false, 0},        {"four", 4, false, 0},
  };
  for (const Row& r : rows) {
    int jobs = 0;
    std::string err;
    EXPECT_EQ(parse_jobs(r.text, r.processors, &jobs, &err), r.ok) << r.text.value_or("(none)");
    if (r.ok) {
      EXPECT_EQ(jobs, r.jobs) << r.text.value_or("(none)");
    } else {
      EXPECT_EQ(err, "Kelvo: ERROR Cannot read KELVO_JOBS, write it as a number from 1 to 8\n");
    }
  }
}

// An unreadable KELVO_JOBS is refused before anything is unpacked, as KELVO_LIMITS is.
TEST(Jobs, AnUnreadableValueIsRefused) {
  Machine m;
  m.add("A.ZIP", "a");
  Outcome o = m.run({"-Z"}, {{"KELVO_JOBS", "many"}});
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.out.find("Cannot read KELVO_JOBS"), std::string::npos);
  EXPECT_TRUE(m.fake.interpreter.commands.empty());
}

}  // namespace
