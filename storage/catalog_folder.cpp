/*
 * Chooses the folder a program's catalog comes from and, for the installed catalog, keeps a
 * per-user copy current and moves the process into it. enter_catalog_folder() drives the sequence:
 * choose_catalog() picks folder and origin, refresh_working_copy() copies files when the origin is
 * kInstalled, and chdir() then makes the folder current. Readers that stay where they are take
 * catalog_folder_to_read(), which stops after the choice. The origin kept in EnteredCatalog later
 * lets catalog_places() explain the result. Relative paths, "." among them, depend on the current
 * directory, so the choice has to come before the change of folder.
 */
#include "storage/catalog_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

// The installed data folder relative to the installed bin folder, and the data folder the
// programs were built for; set by the build.
#ifndef KX_DATA_FROM_BIN
#define KX_DATA_FROM_BIN "../share/kx"
#endif
#ifndef KX_DATA_DIR
#define KX_DATA_DIR "/usr/local/share/kx"
#endif

namespace kx::storage {

namespace {

// The working copy notes the folder it was made from in this file.
constexpr const char* kSourceNote = ".kx-source";

// An empty dir becomes ".", so in("", "AC.DAT") gives "./AC.DAT" and not "/AC.DAT" in the root.
std::string in(const std::string& dir, std::string_view name) {
  return (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
}

std::string program_folder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  // readlink() writes no terminating zero, so its count alone gives the length of the path.
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // "/usr/local/bin/kx" gives "/usr/local/bin"; a program directly in the root, such as "/kx",
  // gives "/" instead of an empty string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// mkdir -p, the folders made private to the user.
bool make_folders(const std::string& dir, std::string& why) {
  if (platform::is_directory(dir)) return true;
  // Parents come first: for "/home/u/.local/share/kx" the recursion climbs until it meets a folder
  // that exists, then creates downwards. The test slash > 0 stops it before the empty name in
  // front of a leading "/".
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(dir.substr(0, slash), why)) return false;
  // EEXIST is let through because another process may have made the folder since the check above;
  // the check below then tells a folder from a file of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!platform::is_directory(dir)) {
    why = dir + " is not a folder";
    return false;
  }
  return true;
}

// The working copy not made, or its folder not entered: the file or folder concerned and the
// reason in words.
runtime::Status not_made(std::string context, std::string reason) {
  return {runtime::err::kSuppliedMessage, std::move(context), std::move(reason)};
}

bool read_note(const std::string& path, std::string& text) {
  std::string why;
  return platform::read_whole_file(path, text, why, 8192);
}

// Copies from to to (a fresh file beside it, renamed over it), mode 0644, with from's
// modification time.
bool copy_file(const std::string& from, const std::string& to, std::string& why) {
  const int in_fd = platform::open_fd(from, O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) {
    why = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string temp = to + ".XXXXXX";
  int out_fd = -1;
  bool ok = ::fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) why = from + " is not a regular file";
  if (ok) {
    // mkstemp() replaces the X's in temp with the name it made, so the later messages, the rename
    // and the unlink all refer to the real file. Being in the folder of the target, it can be
    // renamed without crossing file systems.
    out_fd = ::mkstemp(temp.data());
    ok = out_fd >= 0;
    if (!ok) why = "cannot write in the folder of " + to + ": " + std::strerror(errno);
  }
  char buf[1 << 16];
  while (ok) {
    const ssize_t got = ::read(in_fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = "cannot read " + from + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    // write() may take less than it was given: of 65536 bytes with 40000 taken, the next turn
    // writes the remaining 25536 from buf + 40000.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out_fd, buf + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        why = "cannot write " + temp + ": " + std::strerror(errno);
        ok = false;
      } else {
        done += put;
      }
    }
  }
  if (ok) {
    // Set after the last write, since each write would move the modification time on.
    // refresh_working_copy() compares this time with the source's. The mode is set because
    // mkstemp() creates the file as 0600.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::fchmod(out_fd, 0644) == 0 && ::futimens(out_fd, times) == 0;
    if (!ok) why = "cannot set the mode and time of " + temp + ": " + std::strerror(errno);
  }
  // The close runs whether or not the copy succeeded, but its error counts only when nothing
  // failed earlier, so the first reason is kept. It comes before the rename because a write error
  // may show only at close.
  if (out_fd >= 0 && platform::close_fd(out_fd) != 0 && ok) {
    why = "cannot write " + temp + ": " + std::strerror(errno);
    ok = false;
  }
  ::close(in_fd);
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) {
    why = "cannot rename " + temp + " to " + to + ": " + std::strerror(errno);
    ok = false;
  }
  // out_fd is closed by now; its number only tells that a temporary file was made and must be
  // removed.
  if (!ok && out_fd >= 0) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool holds_catalog(const std::string& dir) {
  return platform::file_exists(in(dir, "AC.DAT")) || platform::file_exists(in(dir, "DC.DAT"));
}

std::vector<std::string> missing_catalog_files(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string_view name : kCatalogFiles)
    if (!platform::file_exists(in(dir, name))) missing.emplace_back(name);
  return missing;
}

std::vector<std::string> installed_catalog_candidates() {
  std::vector<std::string> out;
  // Keeps the first of equal paths, so the order of the calls below is the order of search.
  auto add = [&](const std::string& dir) {
    if (dir.empty()) return;
    const std::string full = platform::absolute_path(dir);
    for (const std::string& d : out)
      if (d == full) return;
    out.push_back(full);
  };
  const std::string bin = program_folder();
  if (!bin.empty()) add(in(bin, KX_DATA_FROM_BIN));
  add(KX_DATA_DIR);
  add(bin);
  return out;
}

std::string installed_catalog() {
  for (const std::string& dir : installed_catalog_candidates())
    if (holds_catalog(dir)) return dir;
  return {};
}

CatalogChoice choose_catalog(const std::string& option_dir, const char* environment,
                             const std::string& installed) {
  // A folder named by option or environment is taken without checking that it holds a catalog, so
  // a wrong name does not fall through to another catalog.
  if (!option_dir.empty()) return {CatalogOrigin::kOption, option_dir};
  if (environment && *environment) return {CatalogOrigin::kEnvironment, environment};
  if (holds_catalog(".")) return {CatalogOrigin::kCurrentDirectory, "."};
  if (!installed.empty()) return {CatalogOrigin::kInstalled, installed};
  return {CatalogOrigin::kNone, "."};
}

CatalogChoice choose_catalog(const std::string& option_dir) {
  const char* environment = std::getenv(kCatalogVariable);
  // When one of the first three rules applies, the installed folders are not searched; the empty
  // third argument cannot matter then.
  if (!option_dir.empty() || (environment && *environment) || holds_catalog("."))
    return choose_catalog(option_dir, environment, {});
  return choose_catalog(option_dir, environment, installed_catalog());
}

std::string catalog_folder_to_read(const std::string& option_dir) {
  return choose_catalog(option_dir).dir;
}

std::string working_copy_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, and the home folder is used instead.
  if (data_home && data_home[0] == '/') return in(data_home, "kx");
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return in(home, ".local/share/kx");
}

runtime::Status refresh_working_copy(const std::string& from, const std::string& to) {
  if (to.empty()) return not_made(to, "no home folder is known for the working copy (set HOME or XDG_DATA_HOME)");
  std::string why;
  if (!make_folders(to, why)) return not_made(to, why);
  const std::string source = platform::absolute_path(from) + "\n";
  std::string noted;
  // A missing or unreadable note counts as another source. Times of files from two different
  // folders say nothing about which is current, so everything is then copied.
  const bool same_source = read_note(in(to, kSourceNote), noted) && noted == source;

  std::vector<std::string_view> names(kCatalogFiles.begin(), kCatalogFiles.end());
  names.push_back("KX.HLP");
  names.push_back("OPTIONS.CTL");
  for (std::string_view name : names) {
    const std::string src = platform::resolve_case(in(from, name));
    struct stat s {};
    // A file the source lacks is skipped, and a copy of it already in the working folder stays.
    // stat() follows links, so a link to a regular file is copied as that file.
    if (::stat(src.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
    const std::string dst = platform::resolve_case(in(to, name));
    // Copies carry the source's time, so equal times mean current: copy 100 s 500 ns against
    // source 100 s 500 ns is kept, against 100 s 501 ns it is replaced. A copy changed later by
    // the user is newer and is kept too.
    struct stat d {};
    // A link under the name (planted, perhaps to a newer file elsewhere) is never taken for
    // the copy, nor written through: a fresh copy is renamed over it.
    const bool current = same_source && ::lstat(dst.c_str(), &d) == 0 && S_ISREG(d.st_mode) &&
                         (d.st_mtim.tv_sec > s.st_mtim.tv_sec ||
                          (d.st_mtim.tv_sec == s.st_mtim.tv_sec && d.st_mtim.tv_nsec >= s.st_mtim.tv_nsec));
    if (!current && !copy_file(src, dst, why)) return not_made(dst, why);
  }
  const std::string note = in(to, kSourceNote);
  // Written last, so that a first copy from a new source that fails midway is not noted as
  // complete, and the next run copies every file again.
  if (!same_source && !platform::replace_file(note, source, why)) return not_made(note, why);
  return {};
}

// kNone is no failure here: the process stays in the current directory and the call succeeds, so
// the caller must find out itself that the catalog is missing. On an error, entered.choice is set
// but entered.folder is not.
runtime::Status enter_catalog_folder(const std::string& option_dir, EnteredCatalog& entered) {
  entered.choice = choose_catalog(option_dir);
  std::string folder = entered.choice.dir;
  if (entered.choice.origin == CatalogOrigin::kInstalled) {
    folder = working_copy_folder();
    if (runtime::Status s = refresh_working_copy(entered.choice.dir, folder); s.failed()) {
      s.reason = "cannot make the working copy of the installed catalog " + entered.choice.dir + ": " + s.reason;
      return s;
    }
  }
  if (folder != "." && ::chdir(folder.c_str()) != 0)
    return not_made(folder, "cannot change to " + folder + ": " + std::strerror(errno));
  // Taken after chdir(), so that a relative option such as "data" is reported as the full path
  // actually entered.
  entered.folder = platform::absolute_path(".");
  return {};
}

std::string catalog_places(const EnteredCatalog& entered) {
  const std::string& folder = entered.folder;
  switch (entered.choice.origin) {
    case CatalogOrigin::kOption:
      return folder + " (named with -C)";
    case CatalogOrigin::kEnvironment:
      return folder + " (named by " + std::string(kCatalogVariable) + ")";
    case CatalogOrigin::kCurrentDirectory:
      return folder + " (the current directory)";
    case CatalogOrigin::kInstalled:
      return folder + " (the working copy of the installed catalog " + entered.choice.dir + ")";
    case CatalogOrigin::kNone:
      break;
  }
  // Only kNone arrives here; the candidates are worked out again to list each place searched,
  // separated by commas.
  std::string places;
  for (const std::string& dir : installed_catalog_candidates()) places += (places.empty() ? "" : ", ") + dir;
  return folder + " (the current directory), and no installed catalog in " + places;
}

}  // namespace kx::storage
