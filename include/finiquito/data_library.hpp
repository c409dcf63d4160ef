// The data library: the payroll files with their record buffers and keys, the
// concept queue and the globals, over one store. Each thread that settles has
// its own instance (open one with DataLibrary::open on that thread).
//
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/error.hpp"
#include "finiquito/export.h"
#include "finiquito/module_globals.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"

// Declared outside the exported part: the library's own internals.
namespace finiquito {
class Store;  // the store behind the files
// A payroll file: its record buffer (the record type R) and its reads and
// writes, defined with the library's internals (src/services/file.hpp). An
// embedding program reaches the buffers through DataLibrary::buffer.
class FileBase;
template <class R>
class File;
// Internal (src/services), declared outside the exported part so that it
// stays hidden whichever header a file includes first.
class SettlementServices;
}  // namespace finiquito

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// How a data library opens its database. ReadWrite: to settle it. Sandbox:
// read-only, so nothing can be written to it (a database the user may only
// read works too), with the settlement headers and lines shadowed by
// temporary tables of the same name; a settlement in the sandbox reads and
// writes those, and each employee's work in them is undone when the
// employee is done (dry runs, explanations, what-ifs, provisions).
enum class StoreAccess { ReadWrite, Sandbox };

// An entry of the concept queue, and the queue: read by position, 1 to size().
struct TabCEntry {
  FixedText<4> Concepto;
  std::string Politica;
  std::string CodOGR;
  std::string ValorOGR;
  std::string Tabla;
};

class ConceptQueue : public TabCEntry {
 public:
  size_t size() const { return entries_.size(); }
  // Fetch entry `position` (from 1) into the entry buffer; false when there is none.
  bool fetch(size_t position);
  void add(const TabCEntry& e) {
    entries_.push_back(e);
    ++revision_;
  }
  void clearQueue() {
    entries_.clear();
    ++revision_;
  }
  const std::vector<TabCEntry>& entries() const { return entries_; }
  // Changes with every add() and clearQueue().
  uint64_t revision() const { return revision_; }

 private:
  std::vector<TabCEntry> entries_;
  uint64_t revision_ = 0;
};

// The data library's globals.
struct Globals {
  std::string STRING;      // settlement type, first 12 characters
  int32_t TREG = 0;        // record counter, 0 after a run
  std::string FILTRADO;    // the salary-history statement (10,040 bytes at most)
  double W_SALH_ACT = 0;   // hourly wage in force on the termination date
  double W_SALH_ANT = 0;   // hourly wage before the latest raise
  DayNumber F_ID;          // start of the severance-interest period
  double DIAS_VAC = 0;     // pending vacation days
  std::string W_CONCEPTO;  // working concept of the balance sums (4 characters)
  FixedText<12> TBW;       // text of the last settlement line
};

class DataLibrary {
 public:
  // Opens the store at `path` for the calling thread. The file must exist and
  // hold every table of a finiquito database; Error otherwise.
  static DataLibrary& open(const std::string& path, StoreAccess access = StoreAccess::ReadWrite);
  // Creates a new database with every table (Error when the file exists).
  static void create(const std::string& path);
  // The calling thread's instance; Error when this thread has none open.
  static DataLibrary& current();
  static bool isOpen();
  // Closes the calling thread's instance.
  static void close();
  // Makes an instance that the caller owns the calling thread's for as long
  // as the binding lives (bindings nest; the one before comes back after).
  // An application with several stores open binds each while it works on it.
  class Binding {
   public:
    explicit Binding(DataLibrary& library);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    DataLibrary* previous_;
  };
  // For a program that owns its process (the command line, the benchmark):
  // SQLite keeps no memory statistics, which it guards with a global lock
  // at every allocation (a few percent of a run). Takes effect only when
  // called before anything in the process has used SQLite; false otherwise.
  // An application that embeds the library decides its SQLite settings itself.
  static bool configureProcess();

  explicit DataLibrary(const std::string& path, StoreAccess access = StoreAccess::ReadWrite);
  ~DataLibrary();
  DataLibrary(const DataLibrary&) = delete;
  DataLibrary& operator=(const DataLibrary&) = delete;

  Store& store() { return *store_; }
  // The record buffer of payroll file R (EmpRecord, LqeRecord ...): what the
  // settlement reads from and writes to the file.
  template <class R>
  R& buffer();
  SettlementServices& services() { return *services_; }
  const std::string& path() const { return path_; }

  // Loads the one-row parameter records VSY, VLD and PCE into their buffers
  // (cleared buffers when a table is empty).
  void loadParameters();
  // Loads the concept queue from table TAB_C, in Posicion order.
  void loadConceptQueue();
  // Ends every walk in progress (at the end of each employee's settlement),
  // and every read of the services.
  void endWalks();
  // After another connection changed the database: what loadParameters and
  // loadConceptQueue loaded is loaded again (unless the caller changed it
  // since: what the caller set stays), and the services forget what they
  // kept of the tables.
  void refreshFromStore();

 private:
  std::string path_;
  std::unique_ptr<Store> store_;
  struct Files;
  std::unique_ptr<Files> files_;

 public:
  // The payroll files (the library's internals: src/services/file.hpp).
  File<EmpRecord>& EMP;
  File<LqeRecord>& LQE;
  File<LqdRecord>& LQD;
  File<TnmRecord>& TNM;
  File<CnmRecord>& CNM;
  File<CtbRecord>& CTB;
  File<VsyRecord>& VSY;
  File<VldRecord>& VLD;
  File<PceRecord>& PCE;
  File<HslRecord>& HSL;
  File<CesRecord>& CES;
  File<VacRecord>& VAC;
  File<ApeRecord>& APE;
  File<AptRecord>& APT;
  File<AheRecord>& AHE;
  File<MspRecord>& MSP;
  File<EbeRecord>& EBE;
  File<OgrRecord>& OGR;
  File<EseRecord>& ESE;
  File<CmpRecord>& CMP;
  File<CadRecord>& CAD;
  File<TagRecord>& TAG;
  File<TimRecord>& TIM;
  ConceptQueue TAB_C;
  Globals GLO;
  // The module globals of the procedures that run on this data library.
  ModuleGlobals MOD;

 private:
  std::unique_ptr<SettlementServices> services_;
  // What loadParameters and loadConceptQueue left, to know whether the
  // caller changed it since.
  bool parametersLoaded_ = false, queueLoaded_ = false;
  VsyRecord loadedVsy_;
  VldRecord loadedVld_;
  PceRecord loadedPce_;
  uint64_t loadedQueue_ = 0;
};

// The buffers there are, one per payroll file (defined in the library).
template <>
EmpRecord& DataLibrary::buffer<EmpRecord>();
template <>
LqeRecord& DataLibrary::buffer<LqeRecord>();
template <>
LqdRecord& DataLibrary::buffer<LqdRecord>();
template <>
TnmRecord& DataLibrary::buffer<TnmRecord>();
template <>
CnmRecord& DataLibrary::buffer<CnmRecord>();
template <>
CtbRecord& DataLibrary::buffer<CtbRecord>();
template <>
VsyRecord& DataLibrary::buffer<VsyRecord>();
template <>
VldRecord& DataLibrary::buffer<VldRecord>();
template <>
PceRecord& DataLibrary::buffer<PceRecord>();
template <>
HslRecord& DataLibrary::buffer<HslRecord>();
template <>
CesRecord& DataLibrary::buffer<CesRecord>();
template <>
VacRecord& DataLibrary::buffer<VacRecord>();
template <>
ApeRecord& DataLibrary::buffer<ApeRecord>();
template <>
AptRecord& DataLibrary::buffer<AptRecord>();
template <>
AheRecord& DataLibrary::buffer<AheRecord>();
template <>
MspRecord& DataLibrary::buffer<MspRecord>();
template <>
EbeRecord& DataLibrary::buffer<EbeRecord>();
template <>
OgrRecord& DataLibrary::buffer<OgrRecord>();
template <>
EseRecord& DataLibrary::buffer<EseRecord>();
template <>
CmpRecord& DataLibrary::buffer<CmpRecord>();
template <>
CadRecord& DataLibrary::buffer<CadRecord>();
template <>
TagRecord& DataLibrary::buffer<TagRecord>();
template <>
TimRecord& DataLibrary::buffer<TimRecord>();

}  // namespace finiquito

FINIQUITO_CXX_API_END
