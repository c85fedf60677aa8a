// Every file call of a real run failed in turn. For each tool's main job on the sample
// catalog and help file, a first run counts the file layer's calls; then the job runs again
// once per call and kind of fault with that call failing, in a fresh copy of the files:
// an I/O error (EIO: a hard error, offered to the handler, which retries or fails it), a
// full disk on writes (ENOSPC), a short transfer, and a system call interrupted by a
// signal (EINTR), and a read that finds the end of the file (as when another program has
// just cut the file short). Each run must end as the job documents it:
//  - a fault the file layer absorbs (an interrupted or short call, a hard error retried)
//    changes nothing: the same exit status, output and files as the first run;
//  - any other either changes nothing, or fails the way the job says it fails (its error
//    status and a message naming the problem on stderr) with nothing printed on stdout
//    that claims a result, and the catalog and help files each as they were before or
//    as the first run left them, the whole set of them from one of the two (no file
//    half written, none left behind);
//  - never a crash, an exception out of the job, or a hang (the selector's runs are
//    scripted: a run that waits for a key it will never get ends with the script).
// kxhelp's build has no library entry point: the script sweep (tests/scripts) fails its
// system calls end to end, with those of every other tool.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kx.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "platform/script.h"
#include "runtime/program.h"
#include "runtime/runtime.h"
#include "storage/catalog_folder.h"
#include "tools/kxcat/catalog_csv.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/diff.h"
#include "search/catalog_source.h"
#include "tools/kxfind/run.h"

namespace kx::faults {
namespace {

namespace fs = std::filesystem;
using platform::FileContext;
using platform::FileOp;
using platform::HardErrorAction;

const std::string kBin = KX_BINARY_DIR "/bin";
const std::string kSource = KX_SOURCE_DIR;

// The files of a directory, by name, with their bytes.
using Files = std::map<std::string, std::string>;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Files files_of(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return files;
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// What one run did.
struct Result {
  int status = 0;
  std::string out, err;  // stdout (the selector: its screens) and stderr
  Files files;           // the run's directory after it
  int hard_errors = 0;   // offered to the handler (shown in the critical-error window)
  size_t beeps = 0;      // the selector's
  std::map<FileOp, uint64_t> calls;  // the file calls it made, by kind
  std::set<std::thread::id> hard_error_threads;  // the threads whose hard errors were offered
  std::string thrown;    // an exception out of the job (never expected)
};

// stdout and stderr of the process, into files for the length of a job.
class Captured {
 public:
  Captured() {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(out_), STDOUT_FILENO);
    ::dup2(::fileno(err_), STDERR_FILENO);
  }
  ~Captured() { finish(); }
  // Restores the two and gives what was written on each.
  void finish(std::string* out = nullptr, std::string* err = nullptr) {
    if (!out_) return;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
    if (out) *out = contents(out_);
    if (err) *err = contents(err_);
    std::fclose(out_);
    std::fclose(err_);
    out_ = err_ = nullptr;
  }

 private:
  static std::string contents(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
  }
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  int saved_out_ = -1, saved_err_ = -1;
};

// A fault, the way the sweep injects it into the call it hits.
struct Fault {
  const char* what;
  FileOp op;
  int err;  // 0: a short transfer, or with end_of_file none at all
  HardErrorAction answer;  // to a hard error: Retry, or Fail (the selector's window: Abort)
  bool absorbed;  // the file layer must absorb it: the run is as if nothing had failed
  bool end_of_file = false;  // the read finds the end of the file (a file cut short)
};

const Fault kFaults[] = {
    {"open EIO", FileOp::kOpen, EIO, HardErrorAction::kFail, false},
    {"open EINTR", FileOp::kOpen, EINTR, HardErrorAction::kFail, true},
    {"read EIO, Retry", FileOp::kRead, EIO, HardErrorAction::kRetry, true},
    {"read EIO, Fail", FileOp::kRead, EIO, HardErrorAction::kFail, false},
    {"short read", FileOp::kRead, 0, HardErrorAction::kFail, true},
    {"read finds the file cut short", FileOp::kRead, 0, HardErrorAction::kFail, false, true},
    {"read EINTR", FileOp::kRead, EINTR, HardErrorAction::kFail, true},
    {"write EIO, Retry", FileOp::kWrite, EIO, HardErrorAction::kRetry, true},
    {"write EIO, Fail", FileOp::kWrite, EIO, HardErrorAction::kFail, false},
    {"write ENOSPC", FileOp::kWrite, ENOSPC, HardErrorAction::kFail, false},
    {"short write", FileOp::kWrite, 0, HardErrorAction::kFail, true},
    {"write EINTR", FileOp::kWrite, EINTR, HardErrorAction::kFail, true},
    {"close EIO", FileOp::kClose, EIO, HardErrorAction::kFail, false},
    {"close EINTR", FileOp::kClose, EINTR, HardErrorAction::kFail, true},
};

constexpr FileOp kOps[] = {FileOp::kOpen, FileOp::kRead, FileOp::kWrite, FileOp::kClose};
const char* op_name(FileOp op) {
  switch (op) {
    case FileOp::kOpen: return "open";
    case FileOp::kRead: return "read";
    case FileOp::kWrite: return "write";
    case FileOp::kSeek: return "seek";
    case FileOp::kClose: return "close";
  }
  return "?";
}

void inject(FileContext& files, const Fault& f, int nth) {
  if (f.end_of_file) {
    files.inject_end_of_file(nth);
  } else if (f.err == 0) {
    files.inject_short_transfer(f.op, nth);
  } else {
    files.inject_failure(f.op, nth, f.err);
  }
}

// The selector's key script: start-up (the introductory pages and the catalog load), an
// AC/DC search for one +5 output, the first model's detail view (its comments, its
// dimensions, and its information page, a topic of the help file), back to the start and
// the exit confirmed.
constexpr const char* kSelectorKeys = R"(Enter Enter Enter
"a" Enter "s" "1" Enter
snap:list Enter
snap:comments Enter
snap:dimensions Enter
snap:info Esc
snap:back Esc Esc Esc Esc Esc Esc
snap:exit "y"
)";

// kxplay's exit status when the script ran out while the selector waited for a key.
constexpr int kScriptEnded = 3;
// The selector's: an unrecoverable error's report ended it; Abort in the critical-error
// window (CRITICAL ERROR ABORT, its end reason's number).
constexpr int kSelectorHalted = 255;
constexpr int kSelectorAborted = 71;

// The headless backend, answering the critical-error window itself (the script's keys
// are for the screens the run is the same without the fault).
class AnsweringBackend : public platform::HeadlessBackend {
 public:
  explicit AnsweringBackend(char answer) : answer_(answer) {}
  int windows() const { return windows_; }

  int read_key(int timeout_ms) override {
    if (window_up()) {
      ++windows_;
      return answer_;
    }
    return HeadlessBackend::read_key(timeout_ms);
  }
  bool key_waiting() override { return window_up() || HeadlessBackend::key_waiting(); }

 private:
  static bool window_up() {
    if (!runtime::has_runtime()) return false;
    const std::vector<std::string> rows = platform::screen_text(runtime::rt().screen);
    return rows.size() > 11 && rows[11].find("(A)bort  - End this program!") != std::string::npos;
  }
  char answer_;
  int windows_ = 0;
};

// One tool job: what it runs in a directory prepared for it.
struct Job {
  const char* name;
  // The files the run starts with (the sample catalog and help file, and what the job
  // reads besides).
  std::function<void(const fs::path& dir)> prepare;
  // Runs the job in dir with files current (the tools' file context; the selector makes its
  // runtime's own and injects into that); fills status, out, err, hard_errors.
  std::function<void(const fs::path& dir, FileContext& files, Result& r, const std::function<void(FileContext&)>& arm)>
      run;
  std::vector<int> failure_statuses;  // the statuses it documents for a failure
  const char* message_prefix;         // its messages on stderr begin so
  bool selector = false;
};

void copy_sample(const fs::path& dir) {
  for (const char* name : {"AC.DAT", "AC.MEM", "AC.K01", "DC.DAT", "DC.MEM", "DC.K01", "KX.HLP"})
    fs::copy_file(kBin + "/" + name, dir / name);
}

// The sample AC source with one model's rating changed (4.80 A to 4.90 A on QSD-40-512's
// +5 output): a build over the sample catalog then changes it.
std::string edited_ac_csv() {
  std::string csv = read_file(kSource + "/data/catalog/AC.csv");
  const std::string row = "\nQSD-40-512,+,5,4.80,";
  const size_t at = csv.find(row);
  if (at == std::string::npos) throw std::runtime_error("the sample AC source has no QSD-40-512 row");
  csv.replace(at, row.size(), "\nQSD-40-512,+,5,4.90,");
  return csv;
}

// Text with the run's directory named DIR: every run has a directory of its own.
std::string without_dir(std::string text, const fs::path& dir) {
  const std::string d = dir.string();
  for (size_t at; (at = text.find(d)) != std::string::npos;) text.replace(at, d.size(), "DIR");
  return text;
}

// A tool's job, with the file context of the test current and its hard errors answered.
void run_tool(FileContext& files, Result& r, HardErrorAction answer, const std::function<void(FileContext&)>& arm,
              const std::function<int()>& job, bool captured = true) {
  files.set_hard_error_handler([&r, answer](const platform::HardError&) {
    static std::mutex offered;  // a parallel scan's workers offer theirs too
    const std::lock_guard lock(offered);
    r.hard_error_threads.insert(std::this_thread::get_id());
    ++r.hard_errors;
    // A retry that fails again is failed: a hard error retried for ever is a hang.
    return r.hard_errors > 3 ? HardErrorAction::kFail : answer;
  });
  const platform::FileContextScope scope(files);
  files.count_calls();
  arm(files);
  std::optional<Captured> capture;
  if (captured) capture.emplace();
  try {
    r.status = job();
  } catch (const std::exception& e) {
    r.thrown = e.what();
  } catch (...) {
    r.thrown = "an exception of an unknown type";
  }
  if (capture) capture->finish(&r.out, &r.err);
  for (FileOp op : kOps) r.calls[op] = files.calls(op);
}

std::vector<Job> jobs(HardErrorAction& answer) {
  using kxcat::ac_catalog;
  auto kxcat_job = [&answer](std::function<int(const fs::path&)> command) {
    return [&answer, command](const fs::path& dir, FileContext& files, Result& r,
                              const std::function<void(FileContext&)>& arm) {
      run_tool(files, r, answer, arm, [&] { return command(dir); });
      r.out = without_dir(r.out, dir);
      r.err = without_dir(r.err, dir);
    };
  };
  auto kxfind_job = [&answer](std::vector<std::string> args, bool threads) {
    return [&answer, args, threads](const fs::path& dir, FileContext& files, Result& r,
                                    const std::function<void(FileContext&)>& arm) {
      std::vector<std::string> all = {"-C", dir.string()};
      all.insert(all.end(), args.begin(), args.end());
      // Four threads over the sample's two thousand records: the workers' calls fail too.
      const search::CatalogSource::Split split =
          threads ? search::CatalogSource::Split{4, 64} : search::CatalogSource::default_split();
      std::ostringstream out, err;
      run_tool(files, r, answer, arm, [&] { return kxfind::run(all, out, err, split); }, false);
      r.out = without_dir(out.str(), dir);
      r.err = without_dir(err.str(), dir);
    };
  };
  auto sample = [](const fs::path& dir) { copy_sample(dir); };
  auto with_edition = [](const fs::path& dir) {
    copy_sample(dir);
    write_file(dir / "new.csv", edited_ac_csv());
  };
  auto with_new_catalog = [](const fs::path& dir) {
    copy_sample(dir);
    fs::create_directories(dir / "new");
    write_file(dir / "new.csv", edited_ac_csv());
    Captured quiet;
    FileContext none;
    const platform::FileContextScope scope(none);
    if (kxcat::build_command(kxcat::ac_catalog(), (dir / "new.csv").string(), (dir / "new").string()) != 0)
      throw std::runtime_error("cannot build the edited catalog");
  };
  return {
      {"kxcat_build", with_edition,
       kxcat_job([](const fs::path& d) { return kxcat::build_command(ac_catalog(), (d / "new.csv").string(), d.string()); }),
       {1}, "kxcat: "},
      {"kxcat_reindex", sample, kxcat_job([](const fs::path& d) { return kxcat::reindex_command((d / "AC.DAT").string()); }),
       {1}, "kxcat: "},
      {"kxcat_dump", sample, kxcat_job([](const fs::path& d) { return kxcat::dump_command((d / "AC.DAT").string()); }),
       {1}, "kxcat: "},
      {"kxcat_check", sample, kxcat_job([](const fs::path& d) { return kxcat::check_command((d / "DC.DAT").string()); }),
       {1}, "kxcat: "},
      {"kxcat_diff", with_new_catalog, kxcat_job([](const fs::path& d) {
         return kxcat::diff_command(ac_catalog(), (d / "AC.DAT").string(), (d / "new/AC.DAT").string(),
                                    kxcat::DiffFormat::kText);
       }),
       {kxcat::kDiffUnreadable}, "kxcat: "},
      {"kxfind_search", sample, kxfind_job({"ac", "--tech", "S", "--out", "+5", "--out", "+12"}, false),
       {kxfind::kCatalogProblem}, "kxfind: "},
      {"kxfind_search_threads", sample, kxfind_job({"ac", "--tech", "S", "--out", "+5", "--format", "csv"}, true),
       {kxfind::kCatalogProblem}, "kxfind: "},
      {"kxfind_lookup", sample, kxfind_job({"model", "QSD-40-512"}, false), {kxfind::kCatalogProblem}, "kxfind: "},
  };
}

// The selector on the headless backend, as kxplay runs it: its screens (each snapshot and
// the final screen) are the output.
void run_selector(const fs::path& dir, char answer, Result& r, const std::function<void(FileContext&)>& arm) {
  AnsweringBackend backend(answer);
  platform::ParsedScript script = platform::parse_script(kSelectorKeys);
  ASSERT_TRUE(script.ok());
  platform::apply_script(script.steps, backend);
  backend.on_snapshot([&](const platform::Snapshot& s) {
    r.out += "--- snap " + s.label + "\n";
    for (const std::string& line : s.text) r.out += line + "\n";
  });
  const fs::path cwd = fs::current_path();
  storage::EnteredCatalog entered;
  const runtime::Status s = storage::enter_catalog_folder(dir.string(), entered);
  ASSERT_TRUE(s.ok()) << s.message();
  {
    Captured capture;
    runtime::RuntimeScope scope(backend);
    scope.runtime().files.count_calls();
    arm(scope.runtime().files);
    try {
      r.status = runtime::run_program([] { app::kx(); });
    } catch (const platform::ScriptExhausted&) {
      r.status = kScriptEnded;
    } catch (const std::exception& e) {
      r.thrown = e.what();
    }
    capture.finish(nullptr, &r.err);
    r.err = without_dir(r.err, dir);
    for (FileOp op : kOps) r.calls[op] = scope.runtime().files.calls(op);
  }
  fs::current_path(cwd);
  r.out += "--- screen\n";
  for (const std::string& line : platform::screen_text(backend.presented())) r.out += line + "\n";
  r.hard_errors = backend.windows();
  r.beeps = backend.beeps().size();
}

// A fresh directory for each run, removed after.
class RunDir {
 public:
  RunDir() {
    std::string tmpl = (fs::temp_directory_path() / "kx_sweep_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~RunDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The sweep's tally: runs by outcome.
struct Tally {
  int runs = 0, same = 0, failed_cleanly = 0, problems = 0;
  int not_reached = 0;
  int beeped = 0;  // the selector beeped for a help topic it could not show  // runs that made fewer calls than the nth (work shared by threads)
  std::vector<std::string> problem_lines;
  void problem(const std::string& line) {
    ++problems;
    if (problem_lines.size() < 25) problem_lines.push_back(line);
  }
};

// The files a run may leave: those it started with, or those of the reference run; the
// selector's error report (TAVORIN.DMP) is allowed beside them.
bool files_acceptable(Files after, const Files& before, const Files& reference, std::string& why) {
  after.erase("TAVORIN.DMP");
  if (after == before || after == reference) return true;
  for (const auto& [name, bytes] : after) {
    const auto b = before.find(name);
    const auto f = reference.find(name);
    if (b == before.end() && f == reference.end()) {
      why = name + " left behind";
      return false;
    }
    if ((b == before.end() || b->second != bytes) && (f == reference.end() || f->second != bytes)) {
      why = name + " changed into neither its old nor its new bytes";
      return false;
    }
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name) && !reference.count(name)) {
      why = name + " gone";
      return false;
    }
  why = "a mix of old and new files";
  return false;
}

// Checks one run against the reference run; a problem goes into the tally.
void judge(const Job& job, const Fault& f, int nth, const Result& ref, const Files& before, const Result& r,
           Tally& tally) {
  ++tally.runs;
  const std::string where = std::string(job.name) + ": " + f.what + " at call " + std::to_string(nth) + ": ";
  if (!r.thrown.empty()) return tally.problem(where + "threw: " + r.thrown);
  std::string why;
  if (!files_acceptable(r.files, before, ref.files, why)) return tally.problem(where + why);
  const bool same = r.status == ref.status && r.out == ref.out && r.files == ref.files;
  // On several threads a run may make fewer calls than the reference run: the nth may not come.
  const auto made = r.calls.find(f.op);
  const bool reached = made != r.calls.end() && made->second >= static_cast<uint64_t>(nth);
  if (!reached) ++tally.not_reached;
  if (reached && f.err == EIO && f.answer == HardErrorAction::kRetry && r.hard_errors < 1)
    return tally.problem(where + "the hard error was never offered");
  if (same) {
    ++tally.same;
    return;
  }
  if (f.absorbed)
    return tally.problem(where + "differs from the run without the fault (status " + std::to_string(r.status) +
                         ", stderr: " + r.err.substr(0, 200) + ")");
  if (job.selector) {
    // The selector shows what failed and ends through its error report, or the script
    // runs out in the error's window.
    if (r.status == kSelectorHalted || r.status == kScriptEnded) {
      ++tally.failed_cleanly;
      return;
    }
    // A help topic that cannot be read is not shown: the selector beeps instead.
    if (r.status == ref.status && r.beeps > ref.beeps) {
      ++tally.beeped;
      return;
    }
    return tally.problem(where + "ended with status " + std::to_string(r.status) + " and other screens");
  }
  // The data file cannot be opened for writing: the catalog is checked read-only, as the
  // selector would open it, and the note says the selector stops with FILE OPENED READ-ONLY.
  if (job.name == std::string("kxcat_check") && f.op == FileOp::kOpen && r.status == 0 &&
      r.err.find("can be opened for reading only") != std::string::npos) {
    ++tally.failed_cleanly;
    return;
  }
  bool documented = false;
  for (int s : job.failure_statuses) documented = documented || r.status == s;
  if (!documented)
    return tally.problem(where + "status " + std::to_string(r.status) + " (the run without the fault: " +
                         std::to_string(ref.status) + "), stderr: " + r.err.substr(0, 200));
  if (r.err.rfind(job.message_prefix, 0) != 0) return tally.problem(where + "failed without a message: " + r.err);
  ++tally.failed_cleanly;
}

void report(const std::string& name, const std::map<FileOp, uint64_t>& calls, const Tally& t) {
  std::string counts;
  for (const auto& [op, n] : calls) counts += std::string(counts.empty() ? "" : ", ") + op_name(op) + " " + std::to_string(n);
  std::printf("[ sweep    ] %s: calls %s; %d runs: %d as without the fault, %d failed as documented, %d beeped for"
              " a help topic not shown, %d problems (%d made fewer calls than the one to fail)\n",
              name.c_str(), counts.c_str(), t.runs, t.same, t.failed_cleanly, t.beeped, t.problems, t.not_reached);
  std::fflush(stdout);
}

class ToolSweep : public ::testing::TestWithParam<int> {};

TEST_P(ToolSweep, EveryCallFailedInTurn) {
  HardErrorAction answer = HardErrorAction::kRetry;
  const std::vector<Job> all = jobs(answer);
  const Job& job = all[static_cast<size_t>(GetParam())];

  // The reference run, counting the calls.
  Result ref;
  Files before;
  std::map<FileOp, uint64_t> calls;
  {
    RunDir dir;
    job.prepare(dir.path());
    before = files_of(dir.path());
    FileContext files;
    job.run(dir.path(), files, ref, [](FileContext&) {});
    calls = ref.calls;
    ref.files = files_of(dir.path());
  }
  ASSERT_TRUE(ref.thrown.empty()) << ref.thrown;
  ASSERT_EQ(ref.status, job.name == std::string("kxcat_diff") ? kxcat::kDiffDiffers : 0) << ref.err;
  ASSERT_FALSE(ref.out.empty());
  ASSERT_GT(calls[FileOp::kOpen], 0u);

  Tally tally;
  std::set<std::thread::id> offering;
  for (const Fault& f : kFaults) {
    answer = f.answer;
    for (uint64_t nth = 1; nth <= calls[f.op]; ++nth) {
      RunDir dir;
      job.prepare(dir.path());
      Result r;
      FileContext files;
      job.run(dir.path(), files, r, [&](FileContext& c) { inject(c, f, static_cast<int>(nth)); });
      r.files = files_of(dir.path());
      judge(job, f, static_cast<int>(nth), ref, before, r, tally);
      offering.insert(r.hard_error_threads.begin(), r.hard_error_threads.end());
    }
  }
  report(job.name, calls, tally);
  // The workers of a parallel scan read through the caller's context: their calls fail too.
  if (job.name == std::string("kxfind_search_threads")) {
    EXPECT_GT(offering.size(), 1u);
  }
  std::string lines;
  for (const std::string& l : tally.problem_lines) lines += "  " + l + "\n";
  EXPECT_EQ(tally.problems, 0) << lines;
}

INSTANTIATE_TEST_SUITE_P(Jobs, ToolSweep, ::testing::Range(0, 8), [](const ::testing::TestParamInfo<int>& info) {
  HardErrorAction unused{};
  return std::string(jobs(unused)[static_cast<size_t>(info.param)].name);
});

// The selector's start-up, search, detail view and help topic, each call failed in turn; a
// hard error is retried in the critical-error window.
TEST(SelectorSweep, EveryCallFailedInTurn) {
  Job job{"selector", copy_sample, nullptr, {}, "", true};
  Result ref;
  Files before;
  std::map<FileOp, uint64_t> calls;
  {
    RunDir dir;
    copy_sample(dir.path());
    before = files_of(dir.path());
    run_selector(dir.path(), 'R', ref, [](FileContext&) {});
    calls = ref.calls;
    ref.files = files_of(dir.path());
  }
  ASSERT_TRUE(ref.thrown.empty()) << ref.thrown;
  ASSERT_EQ(ref.status, 0) << ref.err;
  ASSERT_NE(ref.out.find("--- snap info"), std::string::npos);
  ASSERT_GT(calls[FileOp::kRead], 0u);

  Tally tally;
  for (const Fault& f : kFaults) {
    if (f.answer == HardErrorAction::kFail && f.err == EIO && f.op != FileOp::kOpen && f.op != FileOp::kClose)
      continue;  // a disk's critical-error window has no Fail: Abort is swept below
    for (uint64_t nth = 1; nth <= calls[f.op]; ++nth) {
      RunDir dir;
      copy_sample(dir.path());
      Result r;
      run_selector(dir.path(), 'R', r, [&](FileContext& c) { inject(c, f, static_cast<int>(nth)); });
      r.files = files_of(dir.path());
      judge(job, f, static_cast<int>(nth), ref, before, r, tally);
    }
  }
  report("selector", calls, tally);
  std::string lines;
  for (const std::string& l : tally.problem_lines) lines += "  " + l + "\n";
  EXPECT_EQ(tally.problems, 0) << lines;
}

// Abort in the critical-error window, at each read that can show it: the selector ends
// with status 71 (CRITICAL ERROR ABORT) and leaves the catalog as it was.
TEST(SelectorSweep, AbortAtEachReadEndsWith71) {
  std::map<FileOp, uint64_t> calls;
  Files before;
  {
    RunDir dir;
    copy_sample(dir.path());
    before = files_of(dir.path());
    Result ref;
    run_selector(dir.path(), 'A', ref, [](FileContext&) {});
    calls = ref.calls;
  }
  ASSERT_GT(calls[FileOp::kRead], 0u);
  int runs = 0, aborted = 0;
  std::string lines;
  for (uint64_t nth = 1; nth <= calls[FileOp::kRead]; ++nth) {
    RunDir dir;
    copy_sample(dir.path());
    Result r;
    run_selector(dir.path(), 'A', r, [&](FileContext& c) { c.inject_failure(FileOp::kRead, static_cast<int>(nth), EIO); });
    ++runs;
    Files after = files_of(dir.path());
    after.erase("TAVORIN.DMP");
    const bool ok = r.thrown.empty() && r.hard_errors == 1 && r.status == kSelectorAborted && after == before;
    aborted += ok;
    if (!ok && lines.size() < 2000)
      lines += "  read " + std::to_string(nth) + ": status " + std::to_string(r.status) + ", windows " +
               std::to_string(r.hard_errors) + (after == before ? "" : ", files changed") +
               (r.thrown.empty() ? "" : ", threw " + r.thrown) + "\n";
  }
  std::printf("[ sweep    ] selector, Abort: %d reads failed, %d ended with status 71\n", runs, aborted);
  std::fflush(stdout);
  EXPECT_EQ(aborted, runs) << lines;
}

}  // namespace
}  // namespace kx::faults
