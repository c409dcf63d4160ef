// A payroll file of the data library: the record buffer with its reads by
// key, key walks, file-order walks and writes over the store, and the reads
// it keeps (configuration tables, walks made again) while the store says
// they hold.
//
// File access follows one pattern: clear the buffer, set the leading key
// fields, position on the key, read forward until a read fails or a leading
// key field differs (the caller checks that).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "finiquito/data_library.hpp"
#include "finiquito/day_number.hpp"
#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"

namespace finiquito {

// Told, while one is installed for the thread, of every row of an
// employee's files (those whose key starts with the employee's code, but for
// the settlement headers and lines) that a file reads from the store: the
// journal's fingerprint of what a settlement was computed from.
class RowObserver {
 public:
  virtual ~RowObserver() = default;
  // `lead`: the row's employee code, without its trailing blanks; `hash`:
  // the hash of its values (rowValueHash).
  virtual void rowRead(const TableInfo& t, int64_t rowid, std::string_view lead, uint64_t hash) = 0;
  // Whether the rows of employee `lead` are told at all (those of others
  // are then neither hashed nor told).
  virtual bool observes(std::string_view lead) const {
    (void)lead;
    return true;
  }
};
// One more value into a row's hash (xxHash, chained by its seed).
inline uint64_t rowValueHash(uint64_t h, const void* data, size_t size) {
  return XXH3_64bits_withSeed(data, size, h);
}
// Observers installed in the process: a file reads the thread's only when
// there is one (a single load otherwise).
extern std::atomic<int> rowObserversActive;
RowObserver* threadRowObserver();
// Installs `o` for the calling thread (nullptr removes it).
void setThreadRowObserver(RowObserver* o);

class TableCursor;

// The untyped part of a payroll file: statements, positioning, the rowid of
// the record in the buffer. File<R> adds the typed buffer.
class FileBase {
 public:
  FileBase(Store& store, const TableInfo& info);
  virtual ~FileBase();
  FileBase(const FileBase&) = delete;
  FileBase& operator=(const FileBase&) = delete;

  const TableInfo& info() const { return info_; }
  // Rowid of the record in the buffer (0 when none was read).
  int64_t rowid() const { return rowid_; }

  // Relation object: open the file (with its related files) and close it. A
  // close ends any walk in progress. The argument is the platform's and is 0.
  void open(int = 0) { ++openCount_; }
  bool isOpen() const { return openCount_ > 0; }
  void close(int = 0);
  void endWalk();
  // The row in the buffer as an error names it ("row N"), and its rowid in
  // `found` (a row of a statement given to the file, which holds no rowid,
  // is found again by its values).
  std::string rowName(int64_t* found = nullptr) const;

 protected:
  enum class Mode { None, Key, FileOrder, Sql };
  enum class Writing : uint8_t { Insert, Update, Values };

  // The checks of a value written (Error naming the table and column).
  void checkValue(int column, const std::string& v) const;
  void checkValue(int column, double v) const;
  void checkValue(int, int32_t) const {}
  void checkValue(int, DayNumber) const {}
  void bindValue(int param, int column, const std::string& v);
  void bindValue(int param, int column, double v);
  void bindValue(int param, int column, int32_t v);
  void bindValue(int param, int column, DayNumber v);
  void readValue(int column, std::string& out) const;
  void readValue(int column, double& out) const;
  void readValue(int column, int32_t& out) const;
  void readValue(int column, DayNumber& out) const;
  // True when the first key field of the row just read, a text as stored
  // (whatever it holds), is not `lead` without its trailing blanks.
  bool storedLeadDiffers(const std::string& lead) const;

  // Each of these prepares (once) and resets the statement that it names;
  // the typed layer binds parameters 1.. and then steps.
  void prepareGet(size_t components);
  // Reads by key of this file may be kept while this number stays the same;
  // 0 when they may not (see Store::keptReadsEpoch). Only the configuration
  // tables keep their reads.
  uint64_t keptReadsEpoch() const;
  // The same for the walks of this file: those of the configuration tables
  // and of the employee's files that a settlement walks several times
  // (absences, savings).
  uint64_t keptWalksEpoch() const;
  // Ends the read in progress as a read by key does.
  void abandonRead();
  static void appendKeyPart(std::string& key, const std::string& v);
  static void appendKeyPart(std::string& key, double v);
  static void appendKeyPart(std::string& key, int32_t v);
  static void appendKeyPart(std::string& key, DayNumber v);
  // `above`: every key value after the first is above the lowest (see
  // aboveLowest below).
  void preparePosition(size_t components, bool above);
  static bool aboveLowest(const std::string& v);
  static bool aboveLowest(double v);
  static bool aboveLowest(int32_t v);
  static bool aboveLowest(DayNumber v);
  void prepareWrite(bool insert);
  // Prepares a rewrite of the columns outside the key, for a row whose key
  // columns are stored exactly as they are bound (SQLite then leaves the
  // key's index alone); false when the table cannot have one (a key that is
  // not all texts and dates, or a database with triggers, whose triggers on
  // the key columns must see them written).
  bool prepareValuesRewrite();
  bool step();        // steps the current read statement; false at the end
  void releaseRow();  // resets the read statement once its row is in the buffer
  // Runs the current write statement; Error unless it changed exactly one row.
  // After prepareValuesRewrite, false (nothing written) when the stored key
  // columns are not exactly those bound.
  bool finishWrite();
  void eraseCurrent();
  // Reads row `rowid` (`load` takes its values with readValue), leaving the
  // read in progress as it was; false when there is no such row.
  bool readRow(int64_t rowid, const std::function<void()>& load);
  void positionStartImpl();
  bool setSqlImpl(const std::string& sql, int& code, std::string& message);

  Store& store_;
  const TableInfo& info_;
  std::unique_ptr<TableCursor> cursor_;
  Mode mode_ = Mode::None;
  bool bindingWrite_ = false;  // bindValue binds the write, not the key of a read
  Writing writing_ = Writing::Insert;
  int64_t rowid_ = 0;
  int openCount_ = 0;
  bool keepsReads_ = false, keepsWalks_ = false;
  // Every change of the read in progress (a read by key, a position, the end
  // of a walk ...) counts here: a walk being kept is read only while the
  // count stays as it was when the walk was positioned.
  uint64_t walkSerial_ = 0;
  bool replaying_ = false;  // next() hands the rows of a kept walk
};

template <class R>
class File : public R, public FileBase {
 public:
  explicit File(Store& store) : FileBase(store, R::table()) {}

  R& record() { return *this; }
  const R& record() const { return *this; }

  // Clear: every field blank or zero. Clear to lowest values: the same in
  // this store, whose lowest text is "" and whose lowest number is 0 for the
  // positioning (components not set are not constrained).
  void clear() { record() = R{}; }
  void clearLow() { clear(); }

  // Read by key: the first record (in key order) whose first `components`
  // key fields equal those in the buffer. False when there is none; the
  // buffer is then left as it was.
  bool get(size_t components = SIZE_MAX) {
    components = std::min(components, info_.key.size());
    const uint64_t epoch = keptReadsEpoch();
    if (epoch == 0) return getFromStore(components);
    // A configuration table: the answer for these key values is read once
    // while the epoch lasts, with the same outcome on the buffer, rowid and
    // walk as a read from the store.
    auto it = findKept(kept_, keptEpoch_, epoch, components);
    if (it != kept_.end()) {
      abandonRead();
      if (!it->second.found) return false;
      record() = it->second.record;
      rowid_ = it->second.rowid;
      // Read again, though from memory: the observer is told as from the store.
      observeRow();
      return true;
    }
    const bool found = getFromStore(components);
    kept_.emplace(keptKey_, KeptRead{found, found ? record() : R{}, rowid_});
    return found;
  }

 private:
  bool getFromStore(size_t components) {
    prepareGet(components);
    bindKey(components);
    if (!step()) return false;
    loadOrAbandon();
    observeRow();
    endWalk();  // a read by key holds no position
    return true;
  }
  // Tells the thread's row observer of the row in the buffer, for an
  // employee's file.
  void observeRow() {
    if (rowObserversActive.load(std::memory_order_relaxed) == 0) return;
    static const bool employeeFile =
        !info_.key.empty() && std::string_view(info_.columns[info_.key[0]].name) == "Empleado" &&
        std::string_view(info_.name) != "LQE" && std::string_view(info_.name) != "LQD";
    RowObserver* o = threadRowObserver();
    if (!employeeFile || !o) return;
    std::string_view lead;
    R::forEachField([&](int i, const auto& field) {
      if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
        if (i == info_.key[0]) lead = rtrim(field);
    });
    // A walk reads one row past the employee's last: that row is not hashed.
    if (!o->observes(lead)) return;
    uint64_t h = 0;
    R::forEachField([&](int, const auto& field) {
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, std::string>) {
        h = rowValueHash(h, field.data(), field.size());
      } else if constexpr (std::is_same_v<T, DayNumber>) {
        const int32_t day = field.value();
        h = rowValueHash(h, &day, sizeof day);
      } else {
        h = rowValueHash(h, &field, sizeof field);
      }
    });
    o->rowRead(info_, rowid_, lead, h);
  }
  struct KeptRead {
    bool found;
    R record;
    int64_t rowid;
  };
  static constexpr size_t kMaxKept = 4096;
  std::unordered_map<std::string, KeptRead> kept_;
  uint64_t keptEpoch_ = 0;
  std::string keptKey_;

  // What `kept` holds for the first `components` key fields of the buffer
  // (their key left in keptKey_); emptied first when it is of another epoch
  // or full.
  template <class Map>
  typename Map::iterator findKept(Map& kept, uint64_t& keptEpoch, uint64_t epoch,
                                  size_t components) {
    if (keptEpoch != epoch || kept.size() >= kMaxKept) {
      kept.clear();
      keptEpoch = epoch;
    }
    keyOf(components, keptKey_);
    return kept.find(keptKey_);
  }
  // The key values of the first `components` key fields of the buffer.
  void keyOf(size_t components, std::string& key) {
    key.clear();
    key.push_back(static_cast<char>(components));
    for (size_t k = 0; k < components; ++k) {
      const int column = info_.key[k];
      R::forEachField([&](int i, const auto& field) {
        if (i == column) appendKeyPart(key, field);
      });
    }
  }

  struct KeptRow {
    R record;
    int64_t rowid;
  };
  struct KeptWalk {
    R key;  // the buffer the walk was positioned with
    size_t components = 0;
    std::vector<KeptRow> rows;  // as read, in order
    bool complete = false;      // read to its end
  };
  std::unordered_map<std::string, KeptWalk> walks_;
  uint64_t walksEpoch_ = 0;
  KeptWalk* recording_ = nullptr;  // the walk being read from the store
  uint64_t recordingSerial_ = 0;
  KeptWalk* replay_ = nullptr;  // the walk being handed again
  size_t replayPos_ = 0;

  std::string walkLead_;  // the first key field of the walk by key in progress
  bool walkHasLead_ = false;

  bool nextKept() {
    KeptWalk& w = *replay_;
    if (replayPos_ < w.rows.size()) {
      const KeptRow& r = w.rows[replayPos_++];
      record() = r.record;
      rowid_ = r.rowid;
      observeRow();
      return true;
    }
    replaying_ = false;
    if (w.complete) {
      mode_ = Mode::None;
      return false;
    }
    // The first walk stopped before the end: position the store's walk as it
    // was, pass over the rows kept, and go on reading (and keeping) from there.
    const R current = record();
    record() = w.key;
    positionOnKey(w.components);
    record() = current;
    for (size_t i = 0; i < replayPos_; ++i)
      if (!step()) {
        w.complete = true;
        return false;
      }
    recording_ = &w;
    recordingSerial_ = walkSerial_;
    return next();
  }

 public:
  // Position on the key at the first `components` key fields of the buffer:
  // the walk starts at the first record whose key is not lower.
  void set(size_t components) {
    components = std::min(components, info_.key.size());
    recording_ = nullptr;
    const uint64_t epoch = keptWalksEpoch();
    if (epoch != 0) {
      // A walk from the same key values in the same epoch hands the rows the
      // first one read, as the store would; what the first one did not read
      // is read from the store when asked for.
      auto it = findKept(walks_, walksEpoch_, epoch, components);
      if (it != walks_.end()) {
        abandonRead();
        mode_ = Mode::Key;
        replay_ = &it->second;
        replayPos_ = 0;
        replaying_ = true;
        return;
      }
      positionOnKey(components);
      KeptWalk& w = walks_[keptKey_];
      w.key = record();
      w.components = components;
      recording_ = &w;
      recordingSerial_ = walkSerial_;
      return;
    }
    positionOnKey(components);
  }

  // Position at the start in file order (rowid order).
  void setStart() { positionStartImpl(); }

  // Read the next record of the walk (key order, file order or the rows of
  // the SQL statement). False at the end.
  bool next() {
    if (replaying_) return nextKept();
    const bool recording = recording_ && recordingSerial_ == walkSerial_;
    if (!step()) {
      if (recording) recording_->complete = true;
      recording_ = nullptr;
      return false;
    }
    if (!loadOrEnd()) {
      if (recording) recording_->complete = true;
      recording_ = nullptr;
      return false;
    }
    if (recording) recording_->rows.push_back(KeptRow{record(), rowid_});
    observeRow();
    // A walk in file order finds its next row afresh (after the rowid read
    // last), so the statement need not stay open between rows, holding a
    // read of the database while the caller commits and begins.
    if (mode_ == Mode::FileOrder) releaseRow();
    return true;
  }

  // Give the file an SQL statement; reading it then returns the rows of the
  // statement. False with an error code and message when it is refused.
  bool setSql(const std::string& sql, int& code, std::string& message) {
    return setSqlImpl(sql, code, message);
  }

  // Write the buffer back over the record last read (Error when none was).
  void rewrite() {
    if (prepareValuesRewrite()) {
      bindAll();
      if (finishWrite()) return;
    }
    prepareWrite(false);
    bindAll();
    finishWrite();
  }
  // Delete the record last read.
  void erase() { eraseCurrent(); }
  // Deletes stored row `rowid` (a row read on another connection).
  void eraseRow(int64_t rowid) {
    rowid_ = rowid;
    eraseCurrent();
  }
  // Reads stored row `rowid` into the buffer, which is then the current
  // row (a rewrite writes it back there); false when there is none.
  bool loadRow(int64_t rowid) {
    R r;
    if (!stored(rowid, r)) return false;
    endWalk();
    record() = r;
    rowid_ = rowid;
    return true;
  }
  // The stored row `rowid` as the file reads it; false when there is none.
  bool stored(int64_t rowid, R& out) {
    return readRow(rowid,
                   [&] { out.forEachField([this](int i, auto& field) { readValue(i, field); }); });
  }
  // The checks that insert() makes of the buffer's values, without writing.
  void checkWrite() {
    R::forEachField([this](int i, auto& field) { checkValue(i, field); });
  }
  // Add the buffer as a new record; rowid() then names it.
  void insert() {
    prepareWrite(true);
    bindAll();
    finishWrite();
  }

 private:
  // A value that fails its check ends the walk before the error goes up, so
  // no statement is left holding an old view of the database.
  void loadOrAbandon() {
    try {
      R::forEachField([this](int i, auto& field) { readValue(i, field); });
    } catch (...) {
      endWalk();
      throw;
    }
  }
  // A value that fails its check in a walk by key, on a row past the walk's
  // leading key value (the next employee's first row, read only to see that
  // the walk is over), ends the walk there as that row ends the caller's
  // walk: the fault is the other employee's, reported when it is settled.
  // Any other failure ends the walk and goes up.
  bool loadOrEnd() {
    try {
      R::forEachField([this](int i, auto& field) { readValue(i, field); });
    } catch (...) {
      const bool past = mode_ == Mode::Key && pastLeadingKey();
      endWalk();
      if (past) return false;
      throw;
    }
    return true;
  }
  bool pastLeadingKey() const {
    if (!walkHasLead_ || info_.key.empty()) return false;
    const int column = info_.key[0];
    R probe{};
    bool differs = false;
    try {
      probe.forEachField([&](int i, auto& field) {
        if (i != column) return;
        readValue(i, field);
        differs = leadOf(field) != walkLead_;
      });
    } catch (...) {
      // The key itself is bad (an overlong code, binary data): the row is
      // past the walk's when its stored text is not the walk's lead.
      return storedLeadDiffers(walkLead_);
    }
    return differs;
  }
  // The first key field as the callers compare it (texts without their
  // trailing blanks).
  template <class T>
  static std::string leadOf(const T& v) {
    std::string s;
    if constexpr (std::is_same_v<T, std::string>)
      s = std::string(rtrim(v));
    else
      appendKeyPart(s, v);
    return s;
  }
  void positionOnKey(size_t components) {
    walkHasLead_ = components > 0 && !info_.key.empty();
    if (walkHasLead_) {
      const int column = info_.key[0];
      R::forEachField([&](int i, const auto& field) {
        if (i == column) walkLead_ = leadOf(field);
      });
    }
    bool above = true;
    for (size_t k = 1; k < components; ++k) {
      const int column = info_.key[k];
      R::forEachField([&](int i, const auto& field) {
        if (i == column) above = above && aboveLowest(field);
      });
    }
    preparePosition(components, above);
    bindKey(components);
  }
  void bindKey(size_t components) {
    for (size_t k = 0; k < components; ++k) {
      int column = info_.key[k];
      R::forEachField([&](int i, auto& field) {
        if (i == column) bindValue(static_cast<int>(k) + 1, i, field);
      });
    }
  }
  void bindAll() {
    R::forEachField([this](int i, auto& field) { bindValue(i + 1, i, field); });
  }
};

}  // namespace finiquito
