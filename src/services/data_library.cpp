/*
 * Opens a database for the current thread and gives the thread's procedures one shared set of
 * table buffers over it. A library owns the store, the file objects on it and the services; its
 * public file members are references into that set, so everyone who works through the library sees
 * the same current rows. The thread has its own library and a pointer to the current one, which a
 * binding can turn to another library for a while. Parameters and the concept queue are kept in
 * memory after loading, and a refresh reads them again only while nobody has altered them there.
 */
#include <fmt/format.h>

#include <type_traits>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "services/file.hpp"
#include "services/services.hpp"
#include "store/store.hpp"

namespace finiquito {

namespace {
// The instance DataLibrary::open made for the thread, and the one the
// thread's procedures work on: that one, or another bound for a while.
thread_local std::unique_ptr<DataLibrary> tlsLibrary;
// Does not own what it points to: it may be the thread's own library or one bound from elsewhere.
thread_local DataLibrary* tlsCurrent = nullptr;
thread_local RowObserver* tlsRowObserver = nullptr;
}  // namespace

// Counts the threads that have an observer, across the process, while the observers themselves are
// per thread.
std::atomic<int> rowObserversActive{0};

RowObserver* threadRowObserver() {
  return tlsRowObserver;
}

void setThreadRowObserver(RowObserver* o) {
  // Only a change between none and some moves the count: replacing one observer by another leaves
  // it at 1. A thread has to set null before it ends, or the count stays too high.
  if (o && !tlsRowObserver) ++rowObserversActive;
  if (!o && tlsRowObserver) --rowObserversActive;
  tlsRowObserver = o;
}

struct DataLibrary::Files {
  explicit Files(Store& s)
      : EMP(s),
        LQE(s),
        LQD(s),
        TNM(s),
        CNM(s),
        CTB(s),
        VSY(s),
        VLD(s),
        PCE(s),
        HSL(s),
        CES(s),
        VAC(s),
        APE(s),
        APT(s),
        AHE(s),
        MSP(s),
        EBE(s),
        OGR(s),
        ESE(s),
        CMP(s),
        CAD(s),
        TAG(s),
        TIM(s) {}
  File<EmpRecord> EMP;
  File<LqeRecord> LQE;
  File<LqdRecord> LQD;
  File<TnmRecord> TNM;
  File<CnmRecord> CNM;
  File<CtbRecord> CTB;
  File<VsyRecord> VSY;
  File<VldRecord> VLD;
  File<PceRecord> PCE;
  File<HslRecord> HSL;
  File<CesRecord> CES;
  File<VacRecord> VAC;
  File<ApeRecord> APE;
  File<AptRecord> APT;
  File<AheRecord> AHE;
  File<MspRecord> MSP;
  File<EbeRecord> EBE;
  File<OgrRecord> OGR;
  File<EseRecord> ESE;
  File<CmpRecord> CMP;
  File<CadRecord> CAD;
  File<TagRecord> TAG;
  File<TimRecord> TIM;
};

// The file references bind to members of files_, and the files are built on *store_, so the class
// must declare store_, files_ and the references in that order.
DataLibrary::DataLibrary(const std::string& path, StoreAccess access)
    : path_(path),
      store_(openStore(
          path, access == StoreAccess::Sandbox ? Store::Access::Sandbox : Store::Access::Write)),
      files_(std::make_unique<Files>(*store_)),
      EMP(files_->EMP),
      LQE(files_->LQE),
      LQD(files_->LQD),
      TNM(files_->TNM),
      CNM(files_->CNM),
      CTB(files_->CTB),
      VSY(files_->VSY),
      VLD(files_->VLD),
      PCE(files_->PCE),
      HSL(files_->HSL),
      CES(files_->CES),
      VAC(files_->VAC),
      APE(files_->APE),
      APT(files_->APT),
      AHE(files_->AHE),
      MSP(files_->MSP),
      EBE(files_->EBE),
      OGR(files_->OGR),
      ESE(files_->ESE),
      CMP(files_->CMP),
      CAD(files_->CAD),
      TAG(files_->TAG),
      TIM(files_->TIM),
      services_(std::make_unique<SettlementServices>(*this)) {}

// Defined here because unique_ptr needs the complete Files type to delete it.
DataLibrary::~DataLibrary() = default;

// Each specialization hands out the live buffer by reference, so a change made through it is seen
// by all users of that file.
template <>
EmpRecord& DataLibrary::buffer<EmpRecord>() {
  return EMP;
}
template <>
LqeRecord& DataLibrary::buffer<LqeRecord>() {
  return LQE;
}
template <>
LqdRecord& DataLibrary::buffer<LqdRecord>() {
  return LQD;
}
template <>
TnmRecord& DataLibrary::buffer<TnmRecord>() {
  return TNM;
}
template <>
CnmRecord& DataLibrary::buffer<CnmRecord>() {
  return CNM;
}
template <>
CtbRecord& DataLibrary::buffer<CtbRecord>() {
  return CTB;
}
template <>
VsyRecord& DataLibrary::buffer<VsyRecord>() {
  return VSY;
}
template <>
VldRecord& DataLibrary::buffer<VldRecord>() {
  return VLD;
}
template <>
PceRecord& DataLibrary::buffer<PceRecord>() {
  return PCE;
}
template <>
HslRecord& DataLibrary::buffer<HslRecord>() {
  return HSL;
}
template <>
CesRecord& DataLibrary::buffer<CesRecord>() {
  return CES;
}
template <>
VacRecord& DataLibrary::buffer<VacRecord>() {
  return VAC;
}
template <>
ApeRecord& DataLibrary::buffer<ApeRecord>() {
  return APE;
}
template <>
AptRecord& DataLibrary::buffer<AptRecord>() {
  return APT;
}
template <>
AheRecord& DataLibrary::buffer<AheRecord>() {
  return AHE;
}
template <>
MspRecord& DataLibrary::buffer<MspRecord>() {
  return MSP;
}
template <>
EbeRecord& DataLibrary::buffer<EbeRecord>() {
  return EBE;
}
template <>
OgrRecord& DataLibrary::buffer<OgrRecord>() {
  return OGR;
}
template <>
EseRecord& DataLibrary::buffer<EseRecord>() {
  return ESE;
}
template <>
CmpRecord& DataLibrary::buffer<CmpRecord>() {
  return CMP;
}
template <>
CadRecord& DataLibrary::buffer<CadRecord>() {
  return CAD;
}
template <>
TagRecord& DataLibrary::buffer<TagRecord>() {
  return TAG;
}
template <>
TimRecord& DataLibrary::buffer<TimRecord>() {
  return TIM;
}

DataLibrary& DataLibrary::open(const std::string& path, StoreAccess access) {
  // The old library goes first; if opening the new one throws, the thread is left without a
  // library of its own.
  close();
  tlsLibrary = std::make_unique<DataLibrary>(path, access);
  tlsCurrent = tlsLibrary.get();
  return *tlsLibrary;
}

void DataLibrary::create(const std::string& path) {
  createStore(path);
}

DataLibrary& DataLibrary::current() {
  if (!tlsCurrent) throw Error(tr("no database is open on this thread"));
  return *tlsCurrent;
}

bool DataLibrary::isOpen() {
  return tlsCurrent != nullptr;
}

void DataLibrary::close() {
  // A library bound from elsewhere stays current; only a pointer to the one about to be destroyed
  // is cleared.
  if (tlsCurrent == tlsLibrary.get()) tlsCurrent = nullptr;
  tlsLibrary.reset();
}

// Bindings nest, each restoring what it found, so they must end in reverse order and the bound
// library must outlive its binding.
DataLibrary::Binding::Binding(DataLibrary& library) : previous_(tlsCurrent) {
  tlsCurrent = &library;
}

DataLibrary::Binding::~Binding() {
  tlsCurrent = previous_;
}

bool DataLibrary::configureProcess() {
  return configureStoreProcess();
}

namespace {
template <class R>
void loadFirst(File<R>& f) {
  // The result of next() is not looked at, so an empty table goes unreported here.
  f.clear();
  f.setStart();
  f.next();
  f.endWalk();
}
}  // namespace

void DataLibrary::loadParameters() {
  // Stays false if a read throws, which keeps refreshFromStore from comparing against half-loaded
  // copies.
  parametersLoaded_ = false;
  loadFirst(VSY);
  loadFirst(VLD);
  loadFirst(PCE);
  loadedVsy_ = VSY.record();
  loadedVld_ = VLD.record();
  loadedPce_ = PCE.record();
  parametersLoaded_ = true;
}

void DataLibrary::endWalks() {
  // A file added to Files has to be added to this list too, or its walk stays open.
  for (FileBase* f : std::initializer_list<FileBase*>{
           &EMP, &LQE, &LQD, &TNM, &CNM, &CTB, &VSY, &VLD, &PCE, &HSL, &CES, &VAC,
           &APE, &APT, &AHE, &MSP, &EBE, &OGR, &ESE, &CMP, &CAD, &TAG, &TIM})
    f->endWalk();
  services_->endReads();
}

namespace {
// Field by field, as the buffers hold them.
template <class R>
bool sameFields(R& a, R& b) {
  bool equal = true;
  a.forEachField([&](int i, auto& x) {
    b.forEachField([&](int j, auto& y) {
      // The nested loops meet every pair of fields, so pairs of different types must not reach the
      // comparison; i == j then picks the matching one.
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::decay_t<decltype(y)>>)
        if (i == j && !(x == y)) equal = false;
    });
  });
  return equal;
}
}  // namespace

void DataLibrary::refreshFromStore() {
  services_->storeChanged();
  // Parameters changed in the buffers since loading, even in one field of PCE, differ from the
  // copies, and then none of the three is read again.
  if (parametersLoaded_ && sameFields(VSY.record(), loadedVsy_) &&
      sameFields(VLD.record(), loadedVld_) && sameFields(PCE.record(), loadedPce_))
    loadParameters();
  if (queueLoaded_ && TAB_C.revision() == loadedQueue_) loadConceptQueue();
}

void DataLibrary::loadConceptQueue() {
  File<TabCRecord> q(*store_);
  queueLoaded_ = false;
  TAB_C.clearQueue();
  q.clearLow();
  q.set(0);
  while (q.next()) {
    TabCEntry e;
    e.Concepto = q.Concepto;
    e.Politica = q.Politica;
    e.CodOGR = q.CodOGR;
    e.ValorOGR = q.ValorOGR;
    e.Tabla = q.Tabla;
    TAB_C.add(e);
  }
  queueLoaded_ = true;
  // Taken after the last add, so that only later changes to the queue make refreshFromStore leave
  // it alone.
  loadedQueue_ = TAB_C.revision();
}

}  // namespace finiquito
