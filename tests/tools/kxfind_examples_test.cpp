// Every kxfind example the reader is shown, in `kxfind --help`, the docs and the README, run
// as written by the shell against the sample catalog in the build's bin directory: each
// lists models (status 0, nothing on the error stream, no "not in the catalog"), and where
// the text shows what it prints, it prints exactly that.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kxfind/arguments.h"

namespace kx::search {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;    // file:line
  std::string command;  // as written, without "$ "
  std::optional<std::string> shown;  // the output the text shows, when it shows one
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A command line of kxfind itself, not the usage synopsis ("kxfind [-C DIR] ac ..."): no
// "[" but in a quoted argument (a pattern such as 'QSD-[0-9]*').
bool is_command(const std::string& line) {
  bool quoted = false, bracket = false;
  for (char c : line) {
    if (c == '\'') quoted = !quoted;
    bracket = bracket || (c == '[' && !quoted);
  }
  return (line.starts_with("kxfind ") || line.starts_with("./kxfind ")) && !bracket &&
         line.find(" | ") == std::string::npos;
}

// The examples in the indented code blocks of a Markdown file: a line "kxfind ..." is a
// command; a line "$ kxfind ..." is a command followed by its output, up to the next
// command or the end of the block (trailing blank lines aside).
std::vector<Example> markdown_examples(const fs::path& file) {
  std::vector<Example> out;
  const std::vector<std::string> lines = lines_of(slurp(file));
  std::optional<Example> open;
  auto close = [&] {
    if (!open) return;
    if (open->shown) {
      while (open->shown->ends_with("\n\n")) open->shown->pop_back();
    }
    out.push_back(*open);
    open.reset();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool indented = line.starts_with("    ");
    if (!indented && !line.empty()) {
      close();
      continue;
    }
    const std::string text = indented ? line.substr(4) : "";
    const std::string where = file.filename().string() + ":" + std::to_string(i + 1);
    if (text.starts_with("$ ") && is_command(text.substr(2))) {
      close();
      open = Example{where, text.substr(2), std::string()};
    } else if (is_command(text)) {
      close();
      out.push_back({where, text, std::nullopt});
    } else if (open && open->shown) {
      *open->shown += text + "\n";
    }
  }
  close();
  return out;
}

std::vector<Example> help_examples() {
  std::vector<Example> out;
  bool in_examples = false;
  for (const std::string& line : lines_of(kxfind::usage_text())) {
    if (line == "Examples:") {
      in_examples = true;
    } else if (in_examples && line.starts_with("  ") && is_command(line.substr(2))) {
      out.push_back({"kxfind --help", line.substr(2), std::nullopt});
    } else if (in_examples && !line.empty()) {
      ADD_FAILURE() << "kxfind --help: an example that is not a kxfind command: " << line;
    }
  }
  return out;
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// The command run by the shell in the bin directory: "-C DIR" dropped (the sample catalog
// is there) and an output redirection dropped (its output is looked at instead).
Ran run_example(const std::string& command) {
  std::string c = command;
  if (c.starts_with("./")) c.erase(0, 2);
  c = "./" + c;
  if (const size_t at = c.find(" -C "); at != std::string::npos) {
    const size_t end = c.find(' ', at + 4);
    c.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (const size_t at = c.find(" > "); at != std::string::npos) c.erase(at);
  const fs::path bin = fs::path(KX_BINARY_DIR) / "bin";
  const fs::path err_file = fs::temp_directory_path() / ("kxfind_example_err_" + std::to_string(::getpid()));
  const std::string shell = "cd '" + bin.string() + "' && " + c + " 2>'" + err_file.string() + "'";
  Ran r;
  FILE* p = ::popen(shell.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.err = slurp(err_file);
  fs::remove(err_file);
  return r;
}

void check(const std::vector<Example>& examples) {
  for (const Example& e : examples) {
    SCOPED_TRACE(e.where + ": " + e.command);
    const Ran r = run_example(e.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ((r.out + r.err).find("not in the catalog"), std::string::npos) << r.out;
    if (e.shown) {
      EXPECT_EQ(r.out, *e.shown);
    }
  }
}

TEST(KxfindExamples, HelpExamplesRunOnTheSample) {
  const std::vector<Example> examples = help_examples();
  ASSERT_FALSE(examples.empty()) << "no examples found in kxfind --help";
  check(examples);
}

TEST(KxfindExamples, DocExamplesRunOnTheSampleAndPrintWhatTheyShow) {
  std::vector<Example> examples;
  for (const auto& f : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "doc"))
    if (f.path().extension() == ".md")
      for (Example& e : markdown_examples(f.path())) examples.push_back(std::move(e));
  for (Example& e : markdown_examples(fs::path(KX_SOURCE_DIR) / "README.md")) examples.push_back(std::move(e));
  ASSERT_FALSE(examples.empty()) << "no kxfind examples found in doc/ and README.md";
  check(examples);
}

}  // namespace
}  // namespace kx::search
