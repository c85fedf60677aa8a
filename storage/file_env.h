// What the file layer needs from the program it runs in, handed to each data file
// explicitly: the wait for a file that another program holds and the break check of waits
// and long loops, the letter and collating tables that key values are built with, the
// list of open files that an unrecoverable error's report shows, and the file context
// (platform/file.h: the hard-error handler and the injected failures) that its files are
// opened under. A file keeps the context it was opened under, so every thread that works
// through it, or opens the catalog's files again through this env, meets the same
// injected failures.
//
// This base serves a tool reading catalogs on its own (each catalog snapshot has one):
// real waits, a pending Ctrl-Break stops the operation, the default tables (or those
// given), a list of its own, and the file context current on the thread that made it
// (none: nothing injected, hard errors fail at once). The runtime's file statements
// (storage/data_file.h) use their run's own env instead. Two envs share nothing.
#pragma once

#include <vector>

#include "platform/file.h"
#include "runtime/open_files.h"
#include "runtime/text.h"

namespace kx::storage {

class DataStore;

class FileEnv {
 public:
  FileEnv() = default;
  explicit FileEnv(runtime::TextTables tables) : tables_(std::move(tables)) {}
  FileEnv(runtime::TextTables tables, platform::FileContext* files) : tables_(std::move(tables)), files_(files) {}
  virtual ~FileEnv() = default;
  FileEnv(const FileEnv&) = delete;
  FileEnv& operator=(const FileEnv&) = delete;

  // The wait between two looks at a file that another program holds.
  virtual void wait_ms(int ms);
  // The break check: true when the operation is to stop here (it then fails fatal with
  // 70 "USER ABORTED BY CONTROL BREAK"). Made before every wait and while a long read
  // skips deleted records.
  virtual bool break_requested();
  // The tables a key file builds its values with (taken when it opens).
  virtual const runtime::TextTables& tables() const { return tables_; }
  // The files open under this env in the order they were opened, as an error report
  // lists them; null for none kept.
  virtual std::vector<runtime::OpenFileInfo>* open_files() { return &open_files_; }
  // The file context this env's files are opened under; null for none.
  virtual platform::FileContext* file_context() const { return files_; }

  // The data files open under this env: a path is not opened under two declarations.
  std::vector<DataStore*>& data_files() { return data_files_; }

 private:
  runtime::TextTables tables_;
  platform::FileContext* files_ = platform::current_file_context();
  std::vector<runtime::OpenFileInfo> open_files_;
  std::vector<DataStore*> data_files_;
};

}  // namespace kx::storage
