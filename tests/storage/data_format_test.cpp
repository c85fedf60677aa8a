// Opening a data file against its declaration, and reading its records and memos, on files
// damaged one field, byte or length at a time.
#include "storage/data_format.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/errors.h"
#include "tests/storage/storage_fixture.h"

namespace kx::storage::testing {
namespace {

namespace err = runtime::err;

// kReported means open() comes back with a Status the caller can act on. kFatal means the program
// ends inside the call, so the test has to catch that end with fatal_of().
enum class Kind { kReported, kFatal };

// One row of the table: apply edits the file images in memory before write() puts them on disk,
// and the names it adds to remove are deleted from disk afterwards.
struct Damage {
  const char* name;
  std::function<void(CatalogFiles&, std::vector<std::string>& remove)> apply;
  int code;
  Kind kind;
  const char* context_tail;  // the file the error names (or the operation's text)
};

class OpenDamage : public StorageTest {};

// Each case starts from sound files and does one kind of damage, so the code, the kind of failure
// and the file named can be put down to it. Damage inside AC.DAT can still name another file: a
// wrong memo length names AC.MEM, and a wrong key descriptor names AC.K01.
TEST_F(OpenDamage, EachDamageGivesItsError) {
  const Damage cases[] = {
      {"header short", [](CatalogFiles& f, auto&) { truncate_to(f.data, 84); }, err::kInvalidDataFile, Kind::kFatal,
       "/AC.DAT"},
      {"signature swapped", [](CatalogFiles& f, auto&) { std::swap(f.data[0], f.data[1]); }, err::kInvalidDataFile,
       Kind::kFatal, "/AC.DAT"},
      // Five records, six of them deleted: a header that contradicts itself.
      {"more deleted than records", [](CatalogFiles& f, auto&) { put_u32(f.data, at::kDeletedCount, 6); },
       err::kInvalidDataFile, Kind::kFatal, "/AC.DAT"},
      {"bit 1 set", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kAttributes, 0x002A); }, err::kInvalidRecordDeclaration,
       Kind::kFatal, "/AC.DAT"},
      {"bit 2 set", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kAttributes, 0x002C); }, err::kInvalidRecordDeclaration,
       Kind::kFatal, "/AC.DAT"},
      {"bit 4 set", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kAttributes, 0x0038); }, err::kDataFileMismatch,
       Kind::kReported, "/AC.DAT"},
      {"bit 5 clear", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kAttributes, 0x0008); }, err::kInvalidRecordDeclaration,
       Kind::kFatal, "/AC.DAT"},
      {"bit 3 clear", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kAttributes, 0x0020); }, err::kInvalidRecordDeclaration,
       Kind::kFatal, "/AC.DAT"},
      {"record length without prefix", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kRecordLength, 82); },
       err::kInvalidRecordDeclaration, Kind::kFatal, "/AC.DAT"},
      {"key count", [](CatalogFiles& f, auto&) { f.data[at::kKeyCount] = 2; }, err::kInvalidRecordDeclaration, Kind::kFatal,
       "/AC.DAT"},
      {"field descriptors past the end", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kFieldDescriptors, 60000); },
       err::kInvalidRecordDeclaration, Kind::kFatal, "/AC.DAT"},
      {"memo length", [](CatalogFiles& f, auto&) { put_u16(f.data, at::kMemoLength, 538); }, err::kInvalidRecordDeclaration,
       Kind::kFatal, "/AC.MEM"},
      {"memo missing", [](CatalogFiles&, auto& rm) { rm.push_back("AC.MEM"); }, err::kMemoFileNotFound,
       Kind::kReported, "/AC.MEM"},
      {"memo signature", [](CatalogFiles& f, auto&) { put_u16(f.memo, at::kMemoHeaderSignature, 0x4D33); }, err::kInvalidMemoFile,
       Kind::kReported, "/AC.MEM"},
      {"memo header short", [](CatalogFiles& f, auto&) { truncate_to(f.memo, 5); }, err::kInvalidMemoFile,
       Kind::kReported, "/AC.MEM"},
      {"key descriptor short", [](CatalogFiles& f, auto&) { truncate_to(f.data, f.key_descriptors_at + 10); },
       err::kInvalidKeyFile, Kind::kFatal, "/AC.K01"},
      {"key descriptor components past the end",
       [](CatalogFiles& f, auto&) {
         // 200 components are claimed, but the cut on the next line leaves 40 bytes from the start
         // of this descriptor. Even at one byte each they would run past the end of the file.
         f.data[f.key_descriptors_at + at::kDescriptorComponents] = 200;
         truncate_to(f.data, f.key_descriptors_at + 40);
       },
       err::kInvalidKeyFile, Kind::kFatal, "/AC.K01"},
      {"key descriptor length", [](CatalogFiles& f, auto&) { f.data[f.key_descriptors_at + at::kDescriptorKeyLength] = 14; },
       err::kInvalidKeyDeclaration, Kind::kFatal, "/AC.K01"},
      {"key descriptor bits", [](CatalogFiles& f, auto&) { f.data[f.key_descriptors_at + at::kDescriptorAttributes] = 0x00; },
       err::kInvalidKeyDeclaration, Kind::kFatal, "/AC.K01"},
      {"key file missing", [](CatalogFiles&, auto& rm) { rm.push_back("AC.K01"); }, err::kKeyFileMustBeRebuilt,
       Kind::kReported, "/AC.K01"},
      {"key header short", [](CatalogFiles& f, auto&) { truncate_to(f.keys[0], 34); }, err::kInvalidKeyFile,
       Kind::kReported, "/AC.K01"},
      {"entry size 18", [](CatalogFiles& f, auto&) { put_u16(f.keys[0], at::kKeyEntrySize, 18); }, err::kDataFileMismatch,
       Kind::kReported, "/AC.K01"},
      {"key attribute 0x00", [](CatalogFiles& f, auto&) { f.keys[0][at::kKeyAttributes] = 0x00; }, err::kInvalidKeyDeclaration,
       Kind::kFatal, "/AC.K01"},
      {"key attribute bit 6", [](CatalogFiles& f, auto&) { f.keys[0][at::kKeyAttributes] = 0x60; }, err::kInvalidKeyDeclaration,
       Kind::kFatal, "/AC.K01"},
      {"root out of range", [](CatalogFiles& f, auto&) { put_u32(f.keys[0], at::kKeyRoot, 99); }, err::kInvalidKeyFile,
       Kind::kFatal, "/AC.K01"},
      {"root node short", [](CatalogFiles& f, auto&) { truncate_to(f.keys[0], f.keys[0].size() - 100); },
       err::kInvalidKeyFile, Kind::kFatal, "/AC.K01"},
      {"root claims more entries than fit", [](CatalogFiles& f, auto&) { f.keys[0][f.keys[0].size() - kNodeSize + at::kNodeEntryCount] = 27; },
       err::kInvalidKeyFile, Kind::kFatal, "/AC.K01"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    // The images are built anew for each case, so the damage of one case does not reach the next.
    build(numbered_records(5));
    std::vector<std::string> remove;
    c.apply(files, remove);
    write();
    // The deletion has to follow write(), which would otherwise create the file again.
    for (const auto& r : remove) std::filesystem::remove(r);
    DataFile f(decl);
    if (c.kind == Kind::kReported) {
      runtime::Status s = f.open();
      EXPECT_EQ(s.code, c.code);
      // The failure is left in the runtime's state as well as in the Status, and the two have to
      // agree.
      EXPECT_EQ(runtime::rt().last_error, c.code);
      EXPECT_TRUE(ends_with(s.context, c.context_tail)) << s.context;
    } else {
      // open() does not return here: fatal_of() runs the call and hands back how the program
      // ended, which is why the Status is discarded.
      runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.open()); });
      EXPECT_EQ(end.error, c.code);
      EXPECT_EQ(end.exit_code, 255);
      EXPECT_TRUE(ends_with(end.context, c.context_tail)) << end.context;
    }
    // A failed open closes whatever it had opened.
    EXPECT_FALSE(f.is_open());
    // The list of open files belongs to the runtime and not to f, so an entry left here would
    // outlive this case and spoil the check in the next one.
    EXPECT_TRUE(runtime::rt().open_files.empty());
    // A file that is not open counts as being at its end, so a loop on eof() stops at once after a
    // failed open.
    EXPECT_TRUE(f.eof());
  }
}

// The memo file is checked before the key descriptors: with both damaged, the memo's error
// is the one the open gives.
TEST_F(OpenDamage, MemoChecksComeBeforeTheKeyDescriptors) {
  // Taken alone, this damage gives kInvalidKeyDeclaration and the next one kInvalidKeyFile, both
  // naming AC.K01, as the table above shows. With the memo damaged too, an error naming AC.MEM
  // therefore shows that the memo was looked at first.
  auto bad_key_length = [](CatalogFiles& f) { f.data[f.key_descriptors_at + at::kDescriptorKeyLength] = 14; };
  auto short_key_descriptor = [](CatalogFiles& f) { truncate_to(f.data, f.key_descriptors_at + 10); };
  // key_damage is set in every row, while memo_damage stays empty in the rows that remove the memo
  // file instead.
  const struct {
    const char* name;
    std::function<void(CatalogFiles&)> key_damage;
    std::function<void(CatalogFiles&)> memo_damage;
    bool remove_memo;
    int code;
    Kind kind;
  } cases[] = {
      {"memo missing, key length", bad_key_length, {}, true, err::kMemoFileNotFound, Kind::kReported},
      {"memo length, key length", bad_key_length, [](CatalogFiles& f) { put_u16(f.data, at::kMemoLength, 538); }, false,
       err::kInvalidRecordDeclaration, Kind::kFatal},
      {"memo signature, key length", bad_key_length, [](CatalogFiles& f) { put_u16(f.memo, at::kMemoHeaderSignature, 0x4D33); }, false,
       err::kInvalidMemoFile, Kind::kReported},
      {"memo missing, key descriptor short", short_key_descriptor, {}, true, err::kMemoFileNotFound,
       Kind::kReported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(numbered_records(3));
    c.key_damage(files);
    // Calling an empty std::function throws std::bad_function_call, so the rows without a memo
    // edit have to be passed over.
    if (c.memo_damage) c.memo_damage(files);
    write();
    if (c.remove_memo) std::filesystem::remove("AC.MEM");
    DataFile f(decl);
    if (c.kind == Kind::kReported) {
      runtime::Status s = f.open();
      EXPECT_EQ(s.code, c.code);
      EXPECT_TRUE(ends_with(s.context, "/AC.MEM")) << s.context;
    } else {
      runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.open()); });
      EXPECT_EQ(end.error, c.code);
      // kInvalidRecordDeclaration is also given for the data file's own header, with AC.DAT as its
      // context, so here it is the name that tells which check raised it.
      EXPECT_TRUE(ends_with(end.context, "/AC.MEM")) << end.context;
    }
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(runtime::rt().open_files.empty());
  }
}

// One DataFile is used throughout: after a failed open it has to be fit for another open() once
// the key file is back.
TEST_F(OpenDamage, MissingKeyFileClosesTheDataFileAgain) {
  build(numbered_records(3));
  write();
  std::filesystem::remove("AC.K01");
  DataFile f(decl);
  EXPECT_EQ(f.open().code, err::kKeyFileMustBeRebuilt);
  EXPECT_EQ(runtime::last_error_text(), "KEY FILE MUST BE REBUILT");
  // Nothing of the failed open is still held: a writer can lock the file at once.
  platform::File writer;
  EXPECT_TRUE(writer.open("AC.DAT", platform::Access::kReadWrite, platform::Share::kExclusive).ok());
  // The writer has to let go first, since it holds the file exclusively and would keep out the
  // open that follows.
  EXPECT_TRUE(writer.close().ok());
  // Writes the catalog from the images still held in memory, which brings AC.K01 back.
  write();
  EXPECT_TRUE(f.open().ok());
}

TEST_F(OpenDamage, AMissingIndexLeavesItClosedAndTheOpenGoesOn) {
  // The index copies the first key and differs in is_index alone. As the second entry of decl.keys
  // it gets ordinal 2 and with it the extension .I02. It has to be declared before build(), which
  // makes an image for each declared key.
  KeyDeclaration index = decl.keys[0];
  index.is_index = true;
  decl.keys.push_back(index);
  build(numbered_records(3));
  write();
  // Without this check the test would also pass if the index file had never been written under
  // that name.
  ASSERT_TRUE(std::filesystem::exists("AC.I02"));
  std::filesystem::remove("AC.I02");
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  EXPECT_TRUE(f.key(0).is_open());
  EXPECT_FALSE(f.key(1).is_open());
  EXPECT_EQ(runtime::rt().open_files.size(), 3u);  // data, memo, the key
}

// An index's file missing or failing with 38 leaves that index closed; its other errors end
// the open as a key's do.
TEST_F(OpenDamage, AnIndexFailsTheOpenForItsOtherErrors) {
  KeyDeclaration index = decl.keys[0];
  index.is_index = true;
  decl.keys.push_back(index);
  // Rows with code 0 must carry kReported, because the fatal branch is chosen before the code is
  // looked at. In the row that sets the node count to 0, no node is left for the root to be, so
  // the root cannot be read.
  const struct {
    const char* name;
    std::function<void(ByteVec& index_file)> damage;
    int injected_errno;  // an open of the index file failing so
    int code;            // 0: opens with the index closed
    Kind kind;
  } cases[] = {
      {"missing", [](ByteVec& k) { k.clear(); }, 0, 0, Kind::kReported},
      {"header short", [](ByteVec& k) { truncate_to(k, kKeyHeaderSize - 1); }, 0, 0, Kind::kReported},
      {"root unreadable", [](ByteVec& k) { put_u32(k, at::kKeyNodeCount, 0); }, 0, 0, Kind::kReported},
      {"open refused", [](ByteVec&) {}, EACCES, err::kAccessDenied, Kind::kReported},
      {"entry size", [](ByteVec& k) { put_u16(k, at::kKeyEntrySize, 18); }, 0, err::kDataFileMismatch, Kind::kReported},
      {"attribute bits", [](ByteVec& k) { k[at::kKeyAttributes] = 0x00; }, 0, err::kInvalidKeyDeclaration, Kind::kFatal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(numbered_records(3));
    // keys[1] is the index and keys[0] the key, in the order of decl.keys. The key stays sound, so
    // a failure can come from the index alone.
    c.damage(files.keys[1]);
    write();
    // An empty image stands for a missing file, so whatever write() made of it is taken away.
    // remove() just returns false if nothing is there.
    if (files.keys[1].empty()) std::filesystem::remove("AC.I02");
    // The opens of an OPEN: data file, memo file, key file, index file.
    if (c.injected_errno) platform::inject_failure(platform::FileOp::kOpen, 4, c.injected_errno);
    DataFile f(decl);
    if (c.kind == Kind::kFatal) {
      runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.open()); });
      EXPECT_EQ(end.error, c.code);
      EXPECT_TRUE(ends_with(end.context, "/AC.I02")) << end.context;
    } else if (c.code) {
      runtime::Status s = f.open();
      EXPECT_EQ(s.code, c.code);
      EXPECT_TRUE(ends_with(s.context, "/AC.I02")) << s.context;
    } else {
      ASSERT_TRUE(f.open().ok());
      EXPECT_TRUE(f.key(0).is_open());
      EXPECT_FALSE(f.key(1).is_open());
      // This branch alone leaves the file open, so it closes it before the checks below that
      // nothing is held.
      ASSERT_TRUE(f.close().ok());
    }
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(runtime::rt().open_files.empty());
    // An injected failure that was never met would otherwise strike an open of the next case.
    platform::clear_injected_failures();
  }
}

class Reading : public StorageTest {};

// The memo field is 539 bytes long and a block holds 252 bytes of text, so the text is split into
// 252 + 252 + 35 bytes.
TEST_F(Reading, MemoOf539BytesUsesThreeBlocks) {
  std::string text;
  // 26 does not divide 252, so each block begins with another letter: A in the first, S in the
  // second (252 % 26 = 18) and K in the third (504 % 26 = 10). A block read twice or out of order
  // shows up in the comparison.
  for (int i = 0; i < 539; ++i) text += static_cast<char>('A' + i % 26);
  auto recs = numbered_records(2);
  recs[1].memo = text;
  DataFile& f = open_catalog(recs);
  EXPECT_EQ(files.memo.size(), kMemoHeaderSize + 4 * kMemoBlockSize);  // 1 + 3 blocks
  ASSERT_TRUE(f.get(2).ok());
  EXPECT_EQ(f.memo_text(), text);
  // Going from the long memo to a short one shows that the rest of the field is blanked: 6
  // characters and 533 blanks make up 539, with nothing left of record 2's text.
  ASSERT_TRUE(f.get(1).ok());
  EXPECT_EQ(f.memo_text(), "memo 1" + std::string(533, ' '));
}

TEST_F(Reading, TrailingZeroBytesReadAsBlanksAndInnerOnesStay) {
  auto recs = numbered_records(1);
  // The length is given because a plain literal would end at its first zero byte and leave only
  // AB.
  recs[0].memo = std::string("AB\0C", 4);
  DataFile& f = open_catalog(recs);
  ASSERT_TRUE(f.get(1).ok());
  // The zero byte between B and C stays because another byte follows it. The 4 bytes of text and
  // 535 blanks fill the field of 539.
  EXPECT_EQ(f.memo_text(), std::string("AB\0C", 4) + std::string(535, ' '));
}

TEST_F(Reading, LinkZeroGivesABlankMemo) {
  auto recs = numbered_records(2);
  recs[0].memo.clear();
  DataFile& f = open_catalog(recs);
  // Record 2 comes first so that its memo is in the buffer. A GET of record 1 that merely skipped
  // the memo read would leave that text there.
  ASSERT_TRUE(f.get(2).ok());
  ASSERT_TRUE(f.get(1).ok());
  EXPECT_EQ(f.memo_text(), std::string(539, ' '));
}

// run() asserts that open() succeeds whatever was done to the chain, so a broken link comes to
// light when the memo of a record is read and not before.
class MemoChain : public StorageTest {
 protected:
  // One record with a three-block memo, blocks 1, 2, 3; damage(files.memo) then GET 1.
  void run(const std::function<void(ByteVec&)>& damage) {
    auto recs = numbered_records(1);
    recs[0].memo = std::string(539, 'x');
    build(recs);
    damage(files.memo);
    write();
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
  }
  // Blocks are numbered from 1, since a link of 0 means that no block follows. Block 1 starts
  // right behind the header, block 3 two block sizes later.
  static size_t block(uint32_t b) { return kMemoHeaderSize + (b - 1) * kMemoBlockSize; }
};

TEST_F(MemoChain, EndingEarlyLeavesTheRestBlank) {
  // The chain stops after one block: its 252 bytes are kept and the other 287 of the field are
  // blank. A chain shorter than the field is not an error.
  run([](ByteVec& m) { put_u32(m, block(1) + at::kBlockNext, 0); });
  ASSERT_TRUE(file->get(1).ok());
  EXPECT_EQ(file->memo_text(), std::string(252, 'x') + std::string(287, ' '));
}

// In the first case 100 bytes of block 3 remain, more than the 35 the field still wants, and yet
// the read is refused: a block has to be there whole. In the second the link names a block far
// beyond what the file holds.
TEST_F(MemoChain, DamageIsFatalNamingTheMemoFile) {
  const struct {
    const char* name;
    std::function<void(ByteVec&)> damage;
    int code;
  } cases[] = {
      {"block short", [](ByteVec& m) { truncate_to(m, block(3) + 100); }, err::kInvalidMemoFile},
      {"link past the end", [](ByteVec& m) { put_u32(m, block(1) + at::kBlockNext, 0xFFFFFFFF); }, err::kInvalidMemoFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.damage);
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(file->get(1)); });
    EXPECT_EQ(end.error, c.code);
    EXPECT_TRUE(ends_with(end.context, "/AC.MEM")) << end.context;
    // The damaged files are let go before run() writes new ones for the next case.
    file.reset();
  }
}

// A chain that comes back to one of its blocks is read like any other, block after block
// until the memo field is full: the read ends, at load (NEXT) as on GET.
TEST_F(MemoChain, ComingBackToItsOwnBlockEndsWhenTheFieldIsFull) {
  // Each block has its own letter, so the expected text shows the path taken. With block 2
  // pointing back to block 1 the read goes 1, 2, 1 and takes 252 + 252 + 35 bytes. The length of
  // the field ends it, without the loop having to be noticed.
  const std::string a(252, 'a'), b(252, 'b'), c(35, 'c');
  const struct {
    const char* name;
    uint32_t block, next;  // block's next-block number is set to next
    std::string expected;
  } cases[] = {
      {"block 2 back to block 1", 2, 1, a + b + a.substr(0, 35)},
      {"block 1 naming itself", 1, 1, a + a + a.substr(0, 35)},
      {"block 3 back to block 2", 3, 2, a + b + c},  // the field is full before block 3's link
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto recs = numbered_records(2);
    recs[0].memo = a + b + c;
    build(recs);
    put_u32(files.memo, block(cs.block) + at::kBlockNext, cs.next);
    write();
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
    // set() goes to the start of the file, so that next() reads record 1 on the sequential path.
    // The get(1) further down reads the same memo by record number.
    file->set();
    ASSERT_TRUE(file->next().ok());
    EXPECT_EQ(file->memo_text(), cs.expected);
    ASSERT_TRUE(file->next().ok());
    // Record 2 has blocks of its own. Reading it right after the looped memo shows that nothing of
    // that read is carried over.
    EXPECT_EQ(file->memo_text().substr(0, 7), "memo 2 ");
    ASSERT_TRUE(file->get(1).ok());
    EXPECT_EQ(file->memo_text(), cs.expected);
    file.reset();
  }
}

TEST_F(Reading, RecordPastThePhysicalEndIsFatal36) {
  build(numbered_records(5));
  put_u32(files.data, at::kRecordCount, 7);  // record count 7, five records present
  // Of record 5's 82-byte image 42 bytes are left, so a read of it comes up short instead of
  // finding nothing.
  truncate_to(files.data, files.data.size() - 40);  // record 5 cut inside its image
  write();
  DataFile f(decl);
  ASSERT_TRUE(f.open().ok());
  ASSERT_TRUE(f.get(4).ok());
  EXPECT_EQ(model_of(f.record()), "M4");
  // Record 5 is cut short, while 6 and 7 lie wholly beyond the end of the file. All three are
  // within the header's count, so they are treated as damage to the file and not as
  // kRecordNotFound.
  for (int n : {5, 6, 7}) {
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.get(n)); });
    EXPECT_EQ(end.error, err::kInvalidDataFile) << n;
    EXPECT_TRUE(ends_with(end.context, "/AC.DAT")) << end.context;
  }
}

TEST_F(Reading, ADeletedRecordIsNeverReturnedWhateverItsImage) {
  auto recs = numbered_records(3, {2});
  DataFile& f = open_catalog(recs);
  ASSERT_TRUE(f.get(1).ok());
  // A deleted record is refused with a code the caller can handle, and the record buffer is not
  // filled from it: it still holds M1 afterwards.
  EXPECT_EQ(f.get(2).code, err::kRecordNotFound);
  EXPECT_EQ(model_of(f.record()), "M1");
}

TEST_F(Reading, AReadErrorGoesThroughTheHardErrorHandlerThenIsFatal) {
  DataFile& f = open_catalog(numbered_records(3));
  int offered = 0;
  platform::set_hard_error_handler([&](const platform::HardError& e) {
    ++offered;
    EXPECT_TRUE(ends_with(e.path, "/AC.DAT"));
    return platform::HardErrorAction::kFail;
  });
  // Injected after open_catalog(), as the reads made by the open would otherwise use it up.
  // Counting starts here, so the first read of the GET is the one that fails.
  platform::inject_failure(platform::FileOp::kRead, 1, EIO);
  runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(f.get(2)); });
  // With kFail as the answer the read is given up, so the handler is asked once and not again.
  EXPECT_EQ(offered, 1);
  // A read that fails ends the program with the platform's own code, whereas a record that is
  // short or absent ends it with kInvalidDataFile.
  EXPECT_EQ(end.error, platform::kDosFailOnCritical);
  EXPECT_TRUE(ends_with(end.context, "/AC.DAT :83")) << end.context;
  EXPECT_EQ(runtime::rt().last_dos_error, platform::kDosFailOnCritical);
}

TEST_F(Reading, RetryInTheHardErrorHandlerReadsTheRecord) {
  DataFile& f = open_catalog(numbered_records(3));
  platform::set_hard_error_handler([](const platform::HardError&) { return platform::HardErrorAction::kRetry; });
  // The injected failure covers one read, so the second attempt asked for by kRetry gets through
  // and the GET returns the record as usual.
  platform::inject_failure(platform::FileOp::kRead, 1, EIO);
  ASSERT_TRUE(f.get(3).ok());
  EXPECT_EQ(model_of(f.record()), "M3");
}

// Catalogs larger than the read-ahead windows: records that straddle a window's end, memos
// of every length in a row (so that what a long memo leaves must be blanked for the next),
// and files that end inside a window.
class ReadAhead : public StorageTest {
 protected:
  static constexpr int kRecordSize = 82 + kRecordPrefix;
  // Enough records for the data file to fill more than two windows.
  static constexpr int kRecords = static_cast<int>(2 * RecordReader::kWindow / kRecordSize) + 500;
  // The lengths sit at the edges of a block: 252 and 504 fill one and two blocks exactly, 253 goes
  // one byte into the second, and 539 fills the field. Record 2, for example, takes lengths[2] =
  // 539 and the letter c. Record 3 has no memo, so the whole of record 2's text has to be blanked.
  static std::string memo_of(int i) {
    const size_t lengths[] = {0, 7, 539, 0, 252, 253, 300, 1, 504};
    std::string text(lengths[i % 9], static_cast<char>('a' + i % 26));
    // The check is needed because writing to element 0 of an empty string is undefined.
    if (!text.empty()) text[0] = 'M';
    return text;
  }
  static std::vector<TestRecord> records_with_memos() {
    // 1506 and 1507 are neighbours, so next() has to pass over two deleted records at one go.
    auto recs = numbered_records(kRecords, {10, 1506, 1507, 3000});
    // recs counts from 0 and records from 1, hence i + 1: memo_of() takes the record number here
    // as it does in the tests.
    for (int i = 0; i < kRecords; ++i) recs[i].memo = memo_of(i + 1);
    return recs;
  }
  static size_t block_at(uint32_t b) { return kMemoHeaderSize + (b - 1) * kMemoBlockSize; }
};

TEST_F(ReadAhead, SetAndNextReadEveryRecordAndMemoAcrossWindows) {
  DataFile& f = open_catalog(records_with_memos());
  // If the files fitted into a single window, the test would pass without crossing from one to the
  // next, so the sizes are checked first.
  ASSERT_GT(files.data.size(), 2 * RecordReader::kWindow);
  ASSERT_GT(files.memo.size(), 2 * MemoFile::kWindow);
  f.set();
  int live = 0;
  for (int expected = 1; expected <= kRecords; ++expected) {
    // No next() is made for a deleted number, so the pointer check below fails unless next() goes
    // past it by itself.
    if (records[expected - 1].deleted) continue;
    ASSERT_TRUE(f.next().ok()) << expected;
    ASSERT_EQ(f.pointer(), static_cast<uint32_t>(expected));
    ASSERT_EQ(model_of(f.record()), "M" + std::to_string(expected));
    std::string memo = memo_of(expected);
    memo.resize(539, ' ');
    ASSERT_EQ(f.memo_text(), memo) << expected;
    ++live;
  }
  // The end shows as soon as the last live record has been read, without a further next() that
  // fails.
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(live, kRecords - 4);
  // GET back and forth between windows.
  for (int n : {kRecords, 1, 1508, 2, kRecords - 1}) {
    ASSERT_TRUE(f.get(n).ok()) << n;
    EXPECT_EQ(model_of(f.record()), "M" + std::to_string(n));
    std::string memo = memo_of(n);
    memo.resize(539, ' ');
    EXPECT_EQ(f.memo_text(), memo) << n;
  }
}

TEST_F(ReadAhead, ADataFileEndingInsideAWindowIsFatal36AtTheCutRecord) {
  // Cut inside the prefix, inside the image, and one byte short of the last record.
  const struct {
    const char* name;
    size_t keep;  // bytes of the last record left
  } cases[] = {{"prefix cut", 3}, {"image cut", 40}, {"last byte missing", kRecordSize - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(numbered_records(kRecords));
    // Takes off the whole last record and gives keep bytes of it back: with 3 just the start of
    // the prefix is left, with 40 the prefix and part of the image.
    truncate_to(files.data, files.data.size() - kRecordSize + c.keep);
    write();
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
    file->set();
    // The records before the cut one must read well, even those that share the last, partly filled
    // window with it. The file's early end is no error until a record is reached that is not
    // whole.
    for (int n = 1; n < kRecords; ++n) ASSERT_TRUE(file->next().ok()) << n;
    runtime::ProgramEnd end = fatal_of([&] { static_cast<void>(file->next()); });
    EXPECT_EQ(end.error, err::kInvalidDataFile);
    EXPECT_TRUE(ends_with(end.context, "/AC.DAT")) << end.context;
    EXPECT_EQ(file->pointer(), 0u);  // the cut record never became the current one
    file.reset();
  }
}

TEST_F(ReadAhead, MemoDamageBeyondTheFirstWindowIsFatalAtItsRecord) {
  // The record whose memo is damaged: the last record with a memo.
  int last = kRecords;
  while (memo_of(last).empty()) --last;
  const struct {
    const char* name;
    // first is the number of the first memo block of the chosen record, which is known once the
    // files are built.
    std::function<void(ByteVec&, uint32_t first)> damage;
    int code;
  } cases[] = {
      {"memo file cut inside the block",
       [](ByteVec& m, uint32_t first) { truncate_to(m, block_at(first) + 100); }, err::kInvalidMemoFile},
      {"link past the end", [](ByteVec& m, uint32_t first) { put_u32(m, block_at(first) + at::kBlockNext, 0x7FFFFFFF); },
       err::kInvalidMemoFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(records_with_memos());
    // The block number is taken from the data image: record n starts at data_offset + (n - 1) *
    // kRecordSize, and its link lies kPrefixLink bytes further on.
    const uint32_t first = load_u32(files.data.data() + files.data_offset + (last - 1) * kRecordSize + at::kPrefixLink);
    // A link of 0 would mean that the record has no memo, and b - 1 in block_at() would wrap
    // round.
    ASSERT_GT(first, 0u);
    ASSERT_GT(block_at(first), 2 * MemoFile::kWindow);
    c.damage(files.memo, first);
    write();
    file = std::make_unique<DataFile>(decl);
    ASSERT_TRUE(file->open().ok());
    file->set();
    uint32_t good = 0;
    // Reads up to record last - 1 outside fatal_of(), so that a program end at an earlier record
    // is not taken for the expected one. The loop stops there because pointer() + 1 is then equal
    // to last.
    while (!file->eof() && file->pointer() + 1 < static_cast<uint32_t>(last)) {
      ASSERT_TRUE(file->next().ok());
      good = file->pointer();
    }
    ASSERT_LT(good, static_cast<uint32_t>(last));
    // good moves on after a next() that returned, so it still names last - 1 when the damaged memo
    // ends the program.
    runtime::ProgramEnd end = fatal_of([&] {
      while (file->next().ok()) good = file->pointer();
    });
    EXPECT_EQ(end.error, c.code);
    EXPECT_TRUE(ends_with(end.context, "/AC.MEM")) << end.context;
    EXPECT_EQ(good, static_cast<uint32_t>(last - 1));
    file.reset();
  }
}

TEST(DataHeader, EncodesAndDecodesEveryField) {
  DataHeader h;
  // 70000 does not fit in 16 bits: a count cut to two bytes on the way would come back as 4464.
  h.attributes = 0x28, h.key_count = 1, h.record_count = 70000, h.deleted_count = 3, h.field_descriptors = 18;
  h.picture_descriptors = 2, h.array_descriptors = 4, h.record_length = 87, h.data_offset = 700, h.last_live = 69999;
  h.first_live = 2, h.free_record = 5, h.record_name = "RECORD      ", h.memo_name = "COMMENTS    ";
  h.prefix = "AC ", h.second_prefix = "   ", h.memo_length = 539, h.memo_second = 7, h.busy = 1;
  h.stamp_a = 11, h.stamp_b = 12, h.checksum = 0xBEEF;
  uint8_t raw[kHeaderSize];
  encode_header(h, raw);
  // These two offsets are checked on the raw bytes, since encoding and decoding could share a
  // wrong offset and still agree with each other.
  EXPECT_EQ(load_u16(raw + 19), 87);
  EXPECT_EQ(load_u16(raw + 67), 539);
  DataHeader back;
  ASSERT_TRUE(decode_header(Bytes(raw, sizeof raw), back));
  EXPECT_EQ(back.record_count, 70000u);
  EXPECT_EQ(back.last_live, 69999u);
  EXPECT_EQ(back.memo_name, "COMMENTS    ");
  EXPECT_EQ(back.stamp_b, 12u);
  EXPECT_EQ(back.checksum, 0xBEEF);
  EXPECT_TRUE(back.locked());
  // The header takes 85 bytes, so 84 is one too few and decoding is refused.
  EXPECT_FALSE(decode_header(Bytes(raw, 84), back));
}

// Every field where the file has it, and the offsets changed in place taken from the same
// layout.
TEST(DataHeader, FieldsLieAtTheirOffsets) {
  DataHeader h;
  // From deleted_count on, the bytes of the numbers, counted from the low one, run from 02 to 2F
  // without a repeat. A field that is misplaced, overlapped or stored in the wrong byte order
  // therefore reads as another number.
  h.signature = 0x3346, h.attributes = 0x0201, h.key_count = 3, h.record_count = 0x04030201;
  h.deleted_count = 0x05040302, h.field_descriptors = 0x0706, h.picture_descriptors = 0x0908;
  h.array_descriptors = 0x0B0A, h.record_length = 0x0D0C, h.data_offset = 0x11100F0E, h.last_live = 0x15141312;
  h.first_live = 0x19181716, h.free_record = 0x1D1C1B1A, h.record_name = "RECORD", h.memo_name = "COMMENTS";
  h.prefix = "AC", h.second_prefix = "XYZ", h.memo_length = 0x1F1E, h.memo_second = 0x2120;
  h.busy = 0x25242322, h.stamp_a = 0x29282726, h.stamp_b = 0x2D2C2B2A, h.checksum = 0x2F2E;
  uint8_t raw[kHeaderSize];
  encode_header(h, raw);
  // The at and width of each entry add up to the next one's at, except between 37 and 67, where
  // the texts lie. The last entry ends at 83 + 2 = 85, so no byte of the header is left out.
  const struct {
    size_t at, width;
    uint32_t value;
  } numbers[] = {
      {0, 2, 0x3346},      {2, 2, 0x0201},      {4, 1, 3},           {5, 4, 0x04030201},  {9, 4, 0x05040302},
      {13, 2, 0x0706},     {15, 2, 0x0908},     {17, 2, 0x0B0A},     {19, 2, 0x0D0C},     {21, 4, 0x11100F0E},
      {25, 4, 0x15141312}, {29, 4, 0x19181716}, {33, 4, 0x1D1C1B1A}, {67, 2, 0x1F1E},     {69, 2, 0x2120},
      {71, 4, 0x25242322}, {75, 4, 0x29282726}, {79, 4, 0x2D2C2B2A}, {83, 2, 0x2F2E},
  };
  for (const auto& n : numbers) {
    const uint32_t got = n.width == 1 ? raw[n.at] : n.width == 2 ? load_u16(raw + n.at) : load_u32(raw + n.at);
    EXPECT_EQ(got, n.value) << "at " << n.at;
  }
  // The texts are padded with blanks to widths of 12, 12, 3 and 3 bytes. That makes 30 from offset
  // 37, which leads up to the memo length at 67.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw) + 37, 30), "RECORD      COMMENTS    AC XYZ");
  EXPECT_EQ(kHeaderAttributesAt, 2u);
  EXPECT_EQ(kHeaderBusyAt, 71u);
  EXPECT_EQ(kHeaderChecksumAt, 83u);
}

}  // namespace
}  // namespace kx::storage::testing
