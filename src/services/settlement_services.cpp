// The settlement services over the service tables (VARCPT, PAGOS, CAD,
// FACTOR, VSV, VRBSYS, CNDPRD) and the LQD table.
#include "finiquito/services.hpp"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "services/store.hpp"

namespace finiquito {

struct SettlementServices::Impl {
  explicit Impl(Store& s) : store(s), out(s) {}
  Store& store;
  File<LqdRecord> out;  // buffer for the lines written, apart from the LQD walks
  bool varcptLoaded = false;
  std::unordered_map<std::string, std::string> varcpt;
  std::unique_ptr<SQLite::Statement> salpro[2], factor, vsv, vrbsys, cndprd;
  std::vector<WrittenLine> lines;

  SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& s, const char* sql) {
    if (!s) s = std::make_unique<SQLite::Statement>(store.db(), sql);
    s->reset();
    s->clearBindings();
    return *s;
  }
};

namespace {
std::string varcptKey(std::string_view c, std::string_view l, std::string_view k, std::string_view v) {
  std::string key;
  key.reserve(c.size() + l.size() + k.size() + v.size() + 3);
  key.append(rtrim(c)).push_back('\x1f');
  key.append(rtrim(l)).push_back('\x1f');
  key.append(rtrim(k)).push_back('\x1f');
  key.append(rtrim(v));
  return key;
}

std::string textOf(SQLite::Column c) { return c.isNull() ? std::string() : c.getString(); }
}  // namespace

SettlementServices::SettlementServices(DataLibrary& d)
    : d_(d), impl_(std::make_unique<Impl>(d.store())) {}
SettlementServices::~SettlementServices() = default;

void SettlementServices::beginRun() {
  impl_->varcptLoaded = false;
  impl_->varcpt.clear();
  impl_->lines.clear();
}

std::string SettlementServices::O_VARCPT(std::string_view cpt, std::string_view level,
                                         std::string_view key, std::string_view variable, uint8_t) {
  if (!impl_->varcptLoaded) {
    impl_->varcpt.clear();
    SQLite::Statement q(impl_->store.db(),
                        "SELECT Concepto, Nivel, Clave, Variable, Valor FROM VARCPT ORDER BY rowid");
    while (q.executeStep())
      impl_->varcpt.emplace(varcptKey(textOf(q.getColumn(0)), textOf(q.getColumn(1)),
                                      textOf(q.getColumn(2)), textOf(q.getColumn(3))),
                            textOf(q.getColumn(4)));
    impl_->varcptLoaded = true;
  }
  auto it = impl_->varcpt.find(varcptKey(cpt, level, key, variable));
  return it == impl_->varcpt.end() ? std::string() : it->second;
}

double SettlementServices::O_SALPRO(std::string_view group, std::string_view employee,
                                    std::string_view, std::string_view, int32_t first, int32_t last,
                                    uint8_t kind) {
  // Members with a blank concept (a group's own row) are not members.
  static const char* kSql[2] = {
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Valor ELSE -p.Valor END), 0) "
      "FROM PAGOS p JOIN (SELECT Concepto, Signo FROM CAD WHERE Grupo = ?1 AND Concepto <> '' "
      "GROUP BY Concepto) m ON m.Concepto = p.Concepto "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''",
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Horas ELSE -p.Horas END), 0) "
      "FROM PAGOS p JOIN (SELECT Concepto, Signo FROM CAD WHERE Grupo = ?1 AND Concepto <> '' "
      "GROUP BY Concepto) m ON m.Concepto = p.Concepto "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''"};
  if (isBlank(group)) return 0;
  auto& q = impl_->prepared(impl_->salpro[kind ? 1 : 0], kSql[kind ? 1 : 0]);
  q.bind(1, std::string(rtrim(group)));
  q.bind(2, std::string(rtrim(employee)));
  q.bind(3, DayNumber(first).iso());
  q.bind(4, DayNumber(last).iso());
  double v = q.executeStep() ? q.getColumn(0).getDouble() : 0.0;
  q.reset();
  if (!std::isfinite(v))
    throw Error(fmt::format("PAGOS: the payments of employee {} do not add up to a finite number",
                            rtrim(employee)));
  return v;
}

int32_t SettlementServices::O_FCHCOMERCIAL(int32_t day, int32_t count, std::string_view direction) {
  int64_t c = same(direction, "+") ? -int64_t{count} : int64_t{count};
  return commercialDaysBefore(DayNumber(day), c).value();
}

double SettlementServices::O_FACTOR(std::string_view code) {
  if (isBlank(code)) return 1.0;
  auto& q = impl_->prepared(impl_->factor, "SELECT Valor FROM FACTOR WHERE Codigo = ? ORDER BY rowid LIMIT 1");
  q.bind(1, std::string(rtrim(code)));
  double v = 1.0;
  if (q.executeStep()) {
    SQLite::Column c = q.getColumn(0);
    if (c.isInteger() || c.isFloat()) {
      v = c.getDouble();
    } else if (!c.isNull()) {
      auto n = parseNumber(c.getString());
      if (!n) throw Error(fmt::format("table FACTOR, column Valor: '{}' is not a number", c.getString()));
      v = *n;
    } else {
      v = 0;
    }
  }
  q.reset();
  if (!std::isfinite(v)) throw Error("table FACTOR, column Valor: the value is not a finite number");
  return v;
}

std::string SettlementServices::LEERVSV(std::string_view name, uint8_t, std::string_view,
                                        std::string_view, std::string_view defaultValue) {
  auto& q = impl_->prepared(impl_->vsv, "SELECT Valor FROM VSV WHERE Nombre = ? ORDER BY rowid LIMIT 1");
  q.bind(1, std::string(rtrim(name)));
  std::string v = q.executeStep() ? textOf(q.getColumn(0)) : std::string(defaultValue);
  q.reset();
  return v;
}

int32_t SettlementServices::LEERVRBSYS(uint8_t number) {
  auto& q = impl_->prepared(impl_->vrbsys, "SELECT Valor FROM VRBSYS WHERE Numero = ? ORDER BY rowid LIMIT 1");
  q.bind(1, number);
  int32_t v = 0;
  if (q.executeStep()) {
    SQLite::Column c = q.getColumn(0);
    v = (c.isInteger() || c.isFloat()) ? toLong(c.getDouble()) : longValue(textOf(c));
  }
  q.reset();
  return v;
}

std::string SettlementServices::LEERCNDPRD(uint8_t number) {
  auto& q = impl_->prepared(impl_->cndprd, "SELECT Valor FROM CNDPRD WHERE Numero = ? ORDER BY rowid LIMIT 1");
  q.bind(1, number);
  std::string v = q.executeStep() ? textOf(q.getColumn(0)) : std::string();
  q.reset();
  return v;
}

std::string SettlementServices::FNSQLFMT(std::string_view value) {
  std::string r = "'";
  for (char c : value) {
    r.push_back(c);
    if (c == '\'') r.push_back('\'');
  }
  r.push_back('\'');
  return r;
}

void SettlementServices::GRABARLQD(std::string_view cpt, double base, double amount, double rate,
                                   double quantity, std::optional<std::string_view> note) {
  File<LqdRecord>& out = impl_->out;
  out.clear();
  out.Empleado = std::string(rtrim(d_.LQE.Empleado));
  out.Fecha = same(d_.VLD.DiaAdicional, "S") ? d_.LQE.F_Retiro - 1 : d_.LQE.F_Retiro;
  out.Concepto = std::string(rtrim(cpt));
  out.Base = base;
  out.Valor1 = amount;
  out.Tasa = rate;
  out.Cantidad = quantity;
  out.Nota = note ? std::string(rtrim(*note)) : std::string();
  out.insert();
  impl_->lines.push_back(
      WrittenLine{out.Empleado, out.Fecha, out.Concepto, base, amount, rate, quantity, out.Nota});
}

std::vector<WrittenLine> SettlementServices::takeLines() {
  std::vector<WrittenLine> r;
  r.swap(impl_->lines);
  return r;
}

void SettlementServices::discardLines() { impl_->lines.clear(); }

}  // namespace finiquito
