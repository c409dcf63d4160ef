#include "store/journal_store.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "services/store.hpp"

namespace finiquito {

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
                               {"HashAnterior", ColumnType::Text, 0},
                               {"Hash", ColumnType::Text, 0}},
                              {0}};
  return info;
}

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

void appendField(std::string& s, std::string_view v) {
  s += std::to_string(v.size());
  s += ':';
  s += v;
}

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

std::string columnList(const TableInfo& t) {
  std::string s;
  for (const ColumnInfo& c : t.columns) s += (s.empty() ? "" : ", ") + ident(c.name);
  return s;
}

std::string text(const SQLite::Column& c) {
  return c.isNull() ? std::string() : c.getString();
}

JournalRow rowOf(SQLite::Statement& q) {
  JournalRow r;
  r.sequence = q.getColumn(0).getInt64();
  r.run = text(q.getColumn(1));
  r.time = text(q.getColumn(2));
  r.user = text(q.getColumn(3));
  r.command = text(q.getColumn(4));
  r.version = text(q.getColumn(5));
  r.action = text(q.getColumn(6));
  r.employee = text(q.getColumn(7));
  if (auto d = DayNumber::parseIso(rtrim(text(q.getColumn(8))))) r.date = *d;
  r.inputs = text(q.getColumn(9));
  r.before = text(q.getColumn(10));
  r.after = text(q.getColumn(11));
  r.by = text(q.getColumn(12));
  r.note = text(q.getColumn(13));
  r.explanation = text(q.getColumn(14));
  r.previous = text(q.getColumn(15));
  r.hash = text(q.getColumn(16));
  return r;
}

}  // namespace

std::string journalHash(const JournalRow& r) {
  std::string s;
  s.reserve(r.inputs.size() + r.before.size() + r.after.size() + r.explanation.size() + 256);
  appendField(s, std::to_string(r.sequence));
  for (const std::string* f : {&r.run, &r.time, &r.user, &r.command, &r.version, &r.action,
                               &r.employee})
    appendField(s, *f);
  appendField(s, r.date.isSet() ? r.date.iso() : std::string());
  for (const std::string* f :
       {&r.inputs, &r.before, &r.after, &r.by, &r.note, &r.explanation, &r.previous})
    appendField(s, *f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(s.data(), s.size(), digest, &n, EVP_sha256(), nullptr) != 1)
    throw Error(tr("the journal's hash could not be computed"));
  return hex(digest, n);
}

struct JournalStore::Statements {
  std::unique_ptr<SQLite::Statement> append, head, putApproval, removeApproval;
};

JournalStore::JournalStore(Store& store) : store_(store), st_(std::make_unique<Statements>()) {}
JournalStore::~JournalStore() = default;

bool JournalStore::exists() {
  return store_.db().tableExists(journalTableInfo().name) &&
         store_.db().tableExists(approvalTableInfo().name);
}

void JournalStore::ensure() {
  SQLite::Database& db = store_.db();
  for (const TableInfo* t : {&journalTableInfo(), &approvalTableInfo()}) {
    if (db.tableExists(t->name)) continue;
    db.exec(createTableSql(*t));
    std::string key;
    for (int k : t->key)
      key += (key.empty() ? "" : ", ") + ident(t->columns[k].name) +
             (t->columns[k].type == ColumnType::Text ? " COLLATE RTRIM" : "");
    db.exec(fmt::format("CREATE UNIQUE INDEX {} ON {} ({})", ident(std::string(t->name) + "_key"),
                        ident(t->name), key));
  }
  st_ = std::make_unique<Statements>();
}

void JournalStore::head(int64_t& sequence, std::string& hash) {
  sequence = 0;
  hash.clear();
  if (!store_.db().tableExists(journalTableInfo().name)) return;
  if (!st_->head)
    st_->head = std::make_unique<SQLite::Statement>(
        store_.db(), "SELECT Secuencia, Hash FROM JOURNAL ORDER BY Secuencia DESC LIMIT 1");
  SQLite::Statement& q = *st_->head;
  q.reset();
  if (q.executeStep()) {
    sequence = q.getColumn(0).getInt64();
    hash = text(q.getColumn(1));
  }
  q.reset();
}

void JournalStore::append(const JournalRow& r) {
  if (!st_->append) {
    std::string marks;
    for (size_t i = 0; i < journalTableInfo().columns.size(); ++i) marks += i ? ", ?" : "?";
    st_->append = std::make_unique<SQLite::Statement>(
        store_.db(), fmt::format("INSERT INTO JOURNAL ({}) VALUES ({})",
                                 columnList(journalTableInfo()), marks));
  }
  SQLite::Statement& q = *st_->append;
  q.reset();
  int i = 0;
  q.bind(++i, static_cast<int64_t>(r.sequence));
  for (const std::string* f :
       {&r.run, &r.time, &r.user, &r.command, &r.version, &r.action, &r.employee})
    q.bindNoCopy(++i, *f);
  q.bind(++i, r.date.isSet() ? r.date.iso() : std::string());
  for (const std::string* f :
       {&r.inputs, &r.before, &r.after, &r.by, &r.note, &r.explanation, &r.previous, &r.hash})
    q.bindNoCopy(++i, *f);
  if (q.exec() != 1)
    throw Error(trf("table JOURNAL: the entry {} was not written", r.sequence));
  q.reset();
  q.clearBindings();
}

void JournalStore::forEach(const std::string* employee,
                           const std::function<void(const JournalRow&)>& f) {
  if (!store_.db().tableExists(journalTableInfo().name)) return;
  SQLite::Statement q(store_.db(),
                      fmt::format("SELECT {} FROM JOURNAL{} ORDER BY Secuencia",
                                  columnList(journalTableInfo()),
                                  employee ? " WHERE Empleado = ? COLLATE RTRIM" : ""));
  if (employee) q.bind(1, *employee);
  while (q.executeStep()) f(rowOf(q));
}

std::optional<JournalRow> JournalStore::entry(int64_t sequence) {
  if (!store_.db().tableExists(journalTableInfo().name)) return std::nullopt;
  SQLite::Statement q(store_.db(), fmt::format("SELECT {} FROM JOURNAL WHERE Secuencia = ?",
                                               columnList(journalTableInfo())));
  q.bind(1, static_cast<int64_t>(sequence));
  if (!q.executeStep()) return std::nullopt;
  return rowOf(q);
}

std::vector<ApprovalRow> JournalStore::approvals(const std::string* employee) {
  std::vector<ApprovalRow> found;
  if (!store_.db().tableExists(approvalTableInfo().name)) return found;
  SQLite::Statement q(
      store_.db(),
      fmt::format("SELECT Empleado, Fecha, Por, Hora, Corrida, Secuencia FROM APROBADO{} "
                  "ORDER BY Empleado, Fecha",
                  employee ? " WHERE Empleado = ? COLLATE RTRIM" : ""));
  if (employee) q.bind(1, *employee);
  while (q.executeStep()) {
    ApprovalRow a;
    a.employee = std::string(rtrim(text(q.getColumn(0))));
    if (auto d = DayNumber::parseIso(rtrim(text(q.getColumn(1))))) a.date = *d;
    a.by = text(q.getColumn(2));
    a.time = text(q.getColumn(3));
    a.run = text(q.getColumn(4));
    a.sequence = q.getColumn(5).getInt64();
    found.push_back(std::move(a));
  }
  return found;
}

void JournalStore::putApproval(const ApprovalRow& a) {
  SQLite::Statement q(store_.db(),
                      "INSERT INTO APROBADO (Empleado, Fecha, Por, Hora, Corrida, Secuencia) "
                      "VALUES (?, ?, ?, ?, ?, ?)");
  q.bind(1, a.employee);
  q.bind(2, a.date.iso());
  q.bind(3, a.by);
  q.bind(4, a.time);
  q.bind(5, a.run);
  q.bind(6, static_cast<int64_t>(a.sequence));
  q.exec();
}

bool JournalStore::removeApproval(const std::string& employee, DayNumber date) {
  SQLite::Statement q(store_.db(),
                      "DELETE FROM APROBADO WHERE Empleado = ? COLLATE RTRIM AND Fecha = ?");
  q.bind(1, employee);
  q.bind(2, date.iso());
  return q.exec() > 0;
}

std::string JournalStore::tableFingerprint(const TableInfo& t) {
  SQLite::Database& db = store_.db();
  if (!db.tableExists(t.name)) return {};
  std::string cols;
  for (size_t i = 0; i < t.requiredColumns(); ++i)
    cols += (cols.empty() ? "" : ", ") + ident(t.columns[i].name);
  SQLite::Statement q(db, fmt::format("SELECT {} FROM {} ORDER BY rowid", cols, ident(t.name)));
  XXH3_state_t* state = XXH3_createState();
  if (!state) throw std::bad_alloc();
  XXH3_64bits_reset(state);
  const int n = q.getColumnCount();
  while (q.executeStep()) {
    for (int i = 0; i < n; ++i) {
      const SQLite::Column c = q.getColumn(i);
      const char type = static_cast<char>(c.getType());
      XXH3_64bits_update(state, &type, 1);
      if (c.isInteger()) {
        const int64_t v = c.getInt64();
        XXH3_64bits_update(state, &v, sizeof v);
      } else if (c.isFloat()) {
        const double v = c.getDouble();
        XXH3_64bits_update(state, &v, sizeof v);
      } else if (!c.isNull()) {
        const uint32_t size = static_cast<uint32_t>(c.getBytes());
        XXH3_64bits_update(state, &size, sizeof size);
        XXH3_64bits_update(state, c.getBlob(), size);
      }
    }
  }
  const uint64_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return fmt::format("{:016x}", h);
}

bool JournalStore::twoPeopleRequired() {
  SQLite::Database& db = store_.db();
  if (!db.tableExists("AJUSTES")) return false;
  SQLite::Statement q(db, "SELECT DosPersonas FROM AJUSTES ORDER BY rowid LIMIT 1");
  if (!q.executeStep()) return false;
  const std::string v(rtrim(text(q.getColumn(0))));
  return upper(v) == "S" || upper(v) == "SI" || upper(v) == "Y" || v == "1";
}

}  // namespace finiquito
