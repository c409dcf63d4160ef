/*
 * Keeps a hash-chained journal and a table of approvals in a store, and computes entry hashes and
 * table fingerprints. New entries are numbered and hashed by chainEntries() from what head()
 * returned, then written by append(). Columns are mostly addressed by position, so the order in
 * the two table descriptions governs both reading and writing. The previous entry's hash is not
 * stored and a run's identity may be left blank; forEach() rebuilds both while reading from the
 * first entry. Prepared statements and batch buffers are shared by the calls on one JournalStore,
 * and ensure() discards them.
 */
#include "store/journal_store.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <new>

#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/store.hpp"

namespace finiquito {

// The order of the columns is a contract: rowOf() reads them by index and entryValues() supplies
// them in the same sequence, so a column moved or inserted here must be moved there too.
const TableInfo& journalTableInfo() {
  static const TableInfo info{"JOURNAL",
                              {{"Secuencia", ColumnType::Long, 0},
                               {"Corrida", ColumnType::Text, 0},
                               {"Hora", ColumnType::Text, 0},
                               {"Usuario", ColumnType::Text, 0},
                               {"Comando", ColumnType::Text, 0},
                               {"Version", ColumnType::Text, 0},
                               {"Accion", ColumnType::Text, 0},
                               {"Empleado", ColumnType::Text, 21},
                               {"Fecha", ColumnType::Date, 0},
                               {"Entradas", ColumnType::Text, 0},
                               {"Antes", ColumnType::Text, 0},
                               {"Despues", ColumnType::Text, 0},
                               {"Por", ColumnType::Text, 0},
                               {"Nota", ColumnType::Text, 0},
                               {"Explicacion", ColumnType::Text, 0},
                               {"Hash", ColumnType::Text, 0}},
                              {0}};
  return info;
}

// approvals() and putApproval() use these positions as literal indexes, 0 to 5.
const TableInfo& approvalTableInfo() {
  static const TableInfo info{"APROBADO",
                              {{"Empleado", ColumnType::Text, 21},
                               {"Fecha", ColumnType::Date, 0},
                               {"Por", ColumnType::Text, 0},
                               {"Hora", ColumnType::Text, 0},
                               {"Corrida", ColumnType::Text, 0},
                               {"Secuencia", ColumnType::Long, 0}},
                              {0, 1}};
  return info;
}

namespace {

// High half of each byte first, in lower case: 0xAF gives "af". journalHashMatches() compares the
// result as text, so the case matters.
std::string hex(const unsigned char* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::vector<std::string> columnNames(const TableInfo& t) {
  std::vector<std::string> names;
  for (const ColumnInfo& c : t.columns) names.emplace_back(c.name);
  return names;
}

// A text column as read: a number stored there by another program is read
// as its text, NULL as blank.
std::string text(const RowCursor& c, size_t column) {
  const StoredValue v = c.value(column);
  if (v.isNull()) return {};
  if (v.isText() || v.kind == StoredValue::Kind::Blob) return std::string(v.text);
  return c.valueText(column);
}

// A real is cut toward zero (2.9 gives 2); NULL, a blob and a text, even one of digits, give 0.
int64_t whole(const RowCursor& c, size_t column) {
  const StoredValue v = c.value(column);
  if (v.kind == StoredValue::Kind::Integer) return v.integer;
  if (v.kind == StoredValue::Kind::Real) return static_cast<int64_t>(v.real);
  return 0;
}

// A text that does not parse gives the same default DayNumber as a blank one, so a reader cannot
// tell the two apart.
DayNumber dateOf(const std::string& s) {
  auto d = DayNumber::parseIso(rtrim(s));
  return d ? *d : DayNumber{};
}

// Leaves `previous` and `configuration` blank: they depend on earlier rows, and forEach() fills
// them.
JournalRow rowOf(const RowCursor& q) {
  JournalRow r;
  r.sequence = whole(q, 0);
  r.run = text(q, 1);
  r.time = text(q, 2);
  r.user = text(q, 3);
  r.command = text(q, 4);
  r.version = text(q, 5);
  r.action = text(q, 6);
  r.employee = text(q, 7);
  r.date = dateOf(text(q, 8));
  r.inputs = text(q, 9);
  r.before = text(q, 10);
  r.after = text(q, 11);
  r.by = text(q, 12);
  r.note = text(q, 13);
  r.explanation = text(q, 14);
  r.hash = text(q, 15);
  return r;
}

// forEach() relies on this order, since it takes each entry's previous hash from the row read just
// before.
RowQuery journalQuery() {
  RowQuery q = RowQuery::of(journalTableInfo(), false);
  q.order = RowQuery::Order::Columns;
  q.orderBy = {"Secuencia"};
  return q;
}

}  // namespace

namespace {
// A digest context for the thread, and one set up for SHA-256 once that
// each hash starts from (setting one up afresh costs more than the hash of
// an entry).
struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD_CTX* start = EVP_MD_CTX_new();
  // Members are initialised in the order declared, so this must stay below the two contexts. A
  // failed allocation leaves it false, and digestOf() then throws instead of using a null context.
  bool ready = ctx && start && EVP_DigestInit_ex(start, EVP_sha256(), nullptr) == 1;
  ~DigestContext() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_CTX_free(start);
  }
};

// Each field as its length, a colon and its bytes, so that no two entries
// read the same.
void appendField(std::string& out, std::string_view v) {
  // The length keeps the field boundaries in the hashed text: "ab" and "c" give "2:ab1:c", while
  // "a" and "bc" give "1:a2:bc". A 64-bit length has at most 20 digits, and to_chars is given one
  // byte less than the buffer so that the colon fits.
  char size[24];
  char* end = std::to_chars(size, size + sizeof size - 1, v.size()).ptr;
  *end++ = ':';
  out.append(size, end).append(v);
}

// The SHA-256 of an entry: `n` bytes in `out`.
void digestOf(const JournalRow& r, unsigned char* out, unsigned int& n) {
  // The fields gathered in one text, hashed at once.
  thread_local DigestContext digest;
  // One buffer per thread; clear() normally keeps its capacity, so later entries rarely allocate.
  thread_local std::string text;
  text.clear();
  char sequence[24];
  appendField(
      text, std::string_view(sequence,
                             std::to_chars(sequence, sequence + sizeof sequence, r.sequence).ptr));
  // The order of the fields here and below is part of the hash: changing it, or adding a field,
  // would make the entries already stored fail journalHashMatches().
  for (const std::string* f :
       {&r.run, &r.time, &r.user, &r.command, &r.version, &r.action, &r.employee})
    appendField(text, *f);
  // An unset date is hashed as an empty field, "0:", so the number of fields stays the same.
  appendField(text, r.date.isSet() ? r.date.iso() : std::string());
  for (const std::string* f :
       {&r.inputs, &r.before, &r.after, &r.by, &r.note, &r.explanation, &r.previous})
    appendField(text, *f);
  // Copying the prepared state over `ctx` discards what the last hash left there, and leaves
  // `start` untouched for the next one.
  EVP_MD_CTX* ctx = digest.ctx;
  if (!digest.ready || EVP_MD_CTX_copy_ex(ctx, digest.start) != 1 ||
      EVP_DigestUpdate(ctx, text.data(), text.size()) != 1 || EVP_DigestFinal_ex(ctx, out, &n) != 1)
    throw Error(tr("the journal's hash could not be computed"));
}

// Four characters for every three bytes begun: the 32 bytes of a SHA-256 give 44. The extra byte
// in the buffer is for the NUL that EVP_EncodeBlock adds, which the returned size leaves out.
std::string base64(const unsigned char* p, unsigned int n) {
  unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int size = EVP_EncodeBlock(text, p, static_cast<int>(n));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}
}  // namespace

// The sequence, the previous hash and the run's identity must be filled in beforehand, as all of
// them are hashed, even where append() later stores the identity blank.
std::string journalHash(const JournalRow& r) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  digestOf(r, out, n);
  return base64(out, n);
}

// Takes a row as forEach() delivers it, with the previous hash and identity restored. The stored
// length tells the encoding: with n = 32, 64 characters are hexadecimal, and any other length is
// compared with the 44 of base64.
bool journalHashMatches(const JournalRow& r) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  digestOf(r, out, n);
  // The entries written before the hash was kept in base64 hold it in
  // hexadecimal.
  return r.hash == (r.hash.size() == 2 * n ? hex(out, n) : base64(out, n));
}

// With a head of 7 and hash H, two entries become 8, whose previous is H, and 9, whose previous is
// the hash just computed for 8. An empty journal's head, 0 and "", makes the first entry 1.
void chainEntries(std::vector<JournalRow>& entries, int64_t headSequence,
                  const std::string& headHash) {
  const std::string* previous = &headHash;
  int64_t sequence = headSequence;
  for (JournalRow& r : entries) {
    r.sequence = ++sequence;
    // Set before hashing, because the link to the entry before is part of what is hashed.
    r.previous = *previous;
    r.hash = journalHash(r);
    // Points into the vector, which must not grow during the loop.
    previous = &r.hash;
  }
}

// Prepared at first use and kept for later calls, so that repeated head() and append() calls do
// not prepare them again.
struct JournalStore::Statements {
  std::unique_ptr<RowWriter> append;
  std::unique_ptr<RowCursor> from;  // the first entry from a sequence on
  // The values of the entries appended at once, and their dates' texts.
  std::vector<StoredValue> values;
  // One text per row of a chunk, so that no row's date is overwritten before the whole chunk is
  // inserted.
  std::vector<std::string> dates;
};

JournalStore::JournalStore(Store& store) : store_(store), st_(std::make_unique<Statements>()) {}
JournalStore::~JournalStore() = default;

bool JournalStore::exists() {
  return store_.hasTable(journalTableInfo().name) && store_.hasTable(approvalTableInfo().name);
}

void JournalStore::ensure() {
  for (const TableInfo* t : {&journalTableInfo(), &approvalTableInfo()})
    if (!store_.hasTable(t->name)) store_.ensureTable(*t);
  // Drops the statements prepared before the tables were created; the next call prepares them
  // afresh.
  st_ = std::make_unique<Statements>();
}

void JournalStore::head(int64_t& sequence, std::string& hash) {
  // Set first, so that a missing or empty journal returns with these values.
  sequence = 0;
  hash.clear();
  if (!store_.hasTable(journalTableInfo().name)) return;
  if (!st_->from) {
    RowQuery q = journalQuery();
    // Read back below by position: 0 is the sequence, 1 the hash.
    q.columns = {"Secuencia", "Hash"};
    q.where = {{"Secuencia", RowQuery::Compare::GreaterOrEqual}};
    q.limit = 1;
    st_->from = store_.query(q);
  }
  RowCursor& from = *st_->from;
  // The last entry, found through the index of the sequence in as many
  // seeks as the number has bits: whether any entry is at or past n.
  auto any = [&](int64_t n) {
    // The reset after each step makes the cursor ready for the next bind, as it is used again for
    // every probe.
    from.bind(0, n);
    const bool found = from.step();
    from.reset();
    return found;
  };
  if (!any(1)) return;
  // Doubles until no entry is at or past `high`, then halves the gap. With 5 as the last sequence,
  // 2 and 4 succeed and 8 fails; between 4 and 8, 6 fails and 5 succeeds, which leaves low = 5.
  // Gaps in the numbering do no harm, since the question is "at or past", not "equal".
  int64_t low = 1, high = 2;
  while (any(high)) {
    low = high;
    high *= 2;
  }
  // An entry at or past `low`, none at or past `high`.
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (any(middle) ? low : high) = middle;
  }
  // `low` is now the last sequence itself, so the first row from there on is the last entry.
  from.bind(0, low);
  if (from.step()) {
    sequence = whole(from, 0);
    hash = text(from, 1);
  }
  from.reset();
}

namespace {
// The values of an entry as the journal's columns take them, in their order.
template <typename Put>
void entryValues(const JournalRow& r, const std::string& date, bool withIdentity, Put&& put) {
  // Sixteen values, one for each column of journalTableInfo() and in its order. `previous` is not
  // among them: it is the hash of the entry before.
  put(StoredValue::ofInteger(r.sequence));
  put(StoredValue::ofText(r.run));
  put(StoredValue::ofText(r.time));
  // The run's identity with its first entry only; the others read it there.
  for (const std::string* f : {&r.user, &r.command, &r.version})
    put(StoredValue::ofText(withIdentity ? std::string_view(*f) : std::string_view()));
  for (const std::string* f : {&r.action, &r.employee, &date, &r.inputs, &r.before, &r.after, &r.by,
                               &r.note, &r.explanation, &r.hash})
    put(StoredValue::ofText(*f));
}
}  // namespace

void JournalStore::append(const JournalRow& r, bool withIdentity) {
  if (!st_->append)
    st_->append = store_.writer(journalTableInfo().name, columnNames(journalTableInfo()));
  RowWriter& w = *st_->append;
  // Kept in a local so that the text lives until insert() has run.
  const std::string date = r.date.isSet() ? r.date.iso() : std::string();
  size_t i = 0;
  entryValues(r, date, withIdentity, [&](const StoredValue& v) { w.set(i++, v); });
  if (w.insert() == 0) throw Error(trf("table JOURNAL: the entry {} was not written", r.sequence));
}

// The chunks are written in the order of `rows`, and a failure in a later one throws with the
// earlier ones already sent to the store; undoing those is up to the caller's transaction.
void JournalStore::append(const JournalRow* rows, size_t n, size_t withIdentity) {
  if (!st_->append)
    st_->append = store_.writer(journalTableInfo().name, columnNames(journalTableInfo()));
  // As many rows to a statement as the store takes at once (SQLite: 64), in
  // runs of a power of two: a few statements are prepared for any batch.
  constexpr size_t kChunk = 64;
  std::vector<StoredValue>& values = st_->values;
  std::vector<std::string>& dates = st_->dates;
  // Sized before any values are gathered, so that the texts do not move while a chunk is being
  // built.
  if (dates.size() < kChunk) dates.resize(kChunk);
  for (size_t from = 0, m = 0; from < n; from += m) {
    // Takes the largest power of two, up to 64, that fits what is left: 100 entries go as 64, 32
    // and 4.
    m = kChunk;
    while (m > n - from) m /= 2;
    values.clear();
    for (size_t k = 0; k < m; ++k) {
      const JournalRow& r = rows[from + k];
      dates[k].clear();
      if (r.date.isSet()) dates[k] = r.date.iso();
      // `withIdentity` is an index into the whole batch, not into the chunk, hence `from + k`.
      entryValues(r, dates[k], from + k == withIdentity,
                  [&](const StoredValue& v) { values.push_back(v); });
    }
    const std::optional<size_t> added = st_->append->insertRows(values.data(), m);
    if (!added) {
      // One at a time, where the store does not add rows so (or to say which
      // row was refused).
      for (size_t k = 0; k < m; ++k) append(rows[from + k], from + k == withIdentity);
    } else if (*added != m) {
      throw Error(trf("table JOURNAL: of the entries {} to {}, {} were written",
                      rows[from].sequence, rows[from + m - 1].sequence, *added));
    }
  }
}

void JournalStore::forEach(const std::string* employee,
                           const std::function<void(const JournalRow&)>& f) {
  if (!store_.hasTable(journalTableInfo().name)) return;
  // Every entry in order, for what an entry takes from those before it:
  // the hash of the one just before, and its run's identity (user, command,
  // version), which the run's first entry holds.
  std::unique_ptr<RowCursor> c = store_.query(journalQuery());
  // Trailing blanks are dropped here and from each row's code, so padding does not affect the
  // match.
  const std::string code(employee ? rtrim(*employee) : std::string_view());
  std::string previous;
  struct Identity {
    std::string user, command, version;
  };
  // Kept by run rather than as one last value, because the entries of different runs may
  // alternate.
  std::map<std::string, Identity> runs;
  std::map<std::string, std::string> configurations;  // the last of each run
  while (c->step()) {
    JournalRow r = rowOf(*c);
    // `previous` is moved out and then refilled from this row's stored hash, not a recomputed one.
    // A row whose content was altered thus fails its own check without making the next row fail
    // too.
    r.previous = std::move(previous);
    previous = r.hash;
    r.configuration = configurationOf(r.inputs);
    if (!r.configuration.empty())
      configurations[r.run] = r.configuration;
    else if (auto it = configurations.find(r.run); it != configurations.end())
      r.configuration = it->second;
    // One filled field is enough to count as an identity, and it replaces what the run had before.
    // A run with none seen so far keeps its blanks.
    if (!r.user.empty() || !r.command.empty() || !r.version.empty()) {
      runs[r.run] = Identity{r.user, r.command, r.version};
    } else if (auto it = runs.find(r.run); it != runs.end()) {
      r.user = it->second.user;
      r.command = it->second.command;
      r.version = it->second.version;
    }
    // Filters after the bookkeeping: another employee's entry may hold the hash, identity or
    // configuration that a later one needs.
    if (employee && rtrim(r.employee) != code) continue;
    f(r);
  }
}

// Searches the text instead of parsing JSON: the key must be written with no blank around its
// colon, and the value ends at the next quote. {"configuration":"ab12"} gives ab12; no key, or no
// closing quote, gives "".
std::string configurationOf(const std::string& inputs) {
  static constexpr std::string_view kKey = "\"configuration\":\"";
  const size_t at = inputs.find(kKey);
  if (at == std::string::npos) return {};
  const size_t from = at + kKey.size(), end = inputs.find('"', from);
  return end == std::string::npos ? std::string() : inputs.substr(from, end - from);
}

// Goes through the whole journal, since the previous hash, identity and configuration of an entry
// come from those before it.
std::optional<JournalRow> JournalStore::entry(int64_t sequence) {
  std::optional<JournalRow> found;
  forEach(nullptr, [&](const JournalRow& r) {
    if (r.sequence == sequence) found = r;
  });
  return found;
}

std::vector<ApprovalRow> JournalStore::approvals(const std::string* employee) {
  std::vector<ApprovalRow> found;
  if (!store_.hasTable(approvalTableInfo().name)) return found;
  RowQuery q = RowQuery::of(approvalTableInfo(), false);
  q.order = RowQuery::Order::Columns;
  q.orderBy = {"Empleado", "Fecha"};
  if (employee) q.where = {{"Empleado", RowQuery::Compare::Equal}};
  std::unique_ptr<RowCursor> c = store_.query(q);
  const std::string code(employee ? rtrim(*employee) : std::string_view());
  // Bound only when the query has the condition. `code` is declared outside the loop, so its text
  // outlives the reading.
  if (employee) c->bind(0, std::string_view(code));
  while (c->step()) {
    ApprovalRow a;
    a.employee = std::string(rtrim(text(*c, 0)));
    a.date = dateOf(text(*c, 1));
    a.by = text(*c, 2);
    a.time = text(*c, 3);
    a.run = text(*c, 4);
    a.sequence = whole(*c, 5);
    found.push_back(std::move(a));
  }
  return found;
}

void JournalStore::putApproval(const ApprovalRow& a) {
  std::unique_ptr<RowWriter> w =
      store_.writer(approvalTableInfo().name, columnNames(approvalTableInfo()));
  const std::string date = a.date.iso();
  // The indexes follow approvalTableInfo(), whose columns the writer was opened with.
  w->set(0, std::string_view(a.employee));
  w->set(1, std::string_view(date));
  w->set(2, std::string_view(a.by));
  w->set(3, std::string_view(a.time));
  w->set(4, std::string_view(a.run));
  w->setInteger(5, a.sequence);
  if (w->insert() == 0)
    throw Error(trf("table APROBADO: the approval of employee {} was not written", a.employee));
}

bool JournalStore::removeApproval(const std::string& employee, DayNumber date) {
  RowQuery q;
  q.table = approvalTableInfo().name;
  q.columns = {"Empleado"};
  q.where = {{"Empleado", RowQuery::Compare::Equal}, {"Fecha", RowQuery::Compare::Equal}};
  std::unique_ptr<RowCursor> c = store_.query(q);
  const std::string code(rtrim(employee)), iso = date.iso();
  c->bind(0, std::string_view(code));
  c->bind(1, std::string_view(iso));
  // The row ids are gathered and the cursor closed before anything is erased, so that the table
  // does not change under a query still reading it.
  std::vector<int64_t> rows;
  while (c->step()) rows.push_back(c->rowid());
  c.reset();
  std::unique_ptr<RowWriter> w = store_.writer(approvalTableInfo().name, {"Empleado"});
  for (int64_t row : rows) w->erase(row);
  return !rows.empty();
}

std::string JournalStore::tableFingerprint(const TableInfo& t) {
  if (!store_.hasTable(t.name)) return {};
  std::unique_ptr<RowCursor> c = store_.query(RowQuery::of(t));
  XXH3_state_t* state = XXH3_createState();
  if (!state) throw std::bad_alloc();
  XXH3_64bits_reset(state);
  const size_t n = c->columns();
  while (c->step()) {
    for (size_t i = 0; i < n; ++i) {
      const StoredValue v = c->value(i);
      // The kind goes in first, so an integer 1, a real 1.0 and a text "1" give different input. A
      // NULL adds this byte alone.
      const char kind = static_cast<char>(v.kind);
      XXH3_64bits_update(state, &kind, 1);
      if (v.kind == StoredValue::Kind::Integer) {
        XXH3_64bits_update(state, &v.integer, sizeof v.integer);
      } else if (v.kind == StoredValue::Kind::Real) {
        XXH3_64bits_update(state, &v.real, sizeof v.real);
      } else if (!v.isNull()) {
        // The length marks where a text ends: "ab", "c" and "a", "bc" in neighbouring columns do
        // not run together.
        const uint32_t size = static_cast<uint32_t>(v.text.size());
        XXH3_64bits_update(state, &size, sizeof size);
        XXH3_64bits_update(state, v.text.data(), size);
      }
    }
  }
  const uint64_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  // Padded with zeros to 16 digits, so every fingerprint of an existing table has the same width,
  // an empty table's included.
  return fmt::format("{:016x}", h);
}

bool JournalStore::twoPeopleRequired() {
  if (!store_.hasTable("AJUSTES")) return false;
  RowQuery q;
  q.table = "AJUSTES";
  q.columns = {"DosPersonas"};
  // One row decides; any further rows are ignored.
  q.limit = 1;
  std::unique_ptr<RowCursor> c = store_.query(q);
  if (!c->step()) return false;
  // Case and trailing blanks do not count, so "si " is a yes. A missing table, no row, NULL or any
  // other text means no.
  const std::string v = upper(rtrim(text(*c, 0)));
  return v == "S" || v == "SI" || v == "Y" || v == "1";
}

}  // namespace finiquito
