#include "finiquito/data_library.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "finiquito/services.hpp"
#include "store/store.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

namespace {
thread_local std::unique_ptr<DataLibrary> tlsLibrary;
}

DataLibrary::DataLibrary(const std::string& path, StoreAccess access)
    : path_(path),
      store_(openStore(path, access == StoreAccess::Sandbox ? Store::Access::Sandbox : Store::Access::Write)),
      EMP(*store_), LQE(*store_), LQD(*store_), TNM(*store_), CNM(*store_), CTB(*store_),
      VSY(*store_), VLD(*store_), PCE(*store_), HSL(*store_), CES(*store_), VAC(*store_),
      APE(*store_), APT(*store_), AHE(*store_), MSP(*store_), EBE(*store_), OGR(*store_),
      ESE(*store_), CMP(*store_), CAD(*store_), TAG(*store_), TIM(*store_),
      services_(std::make_unique<SettlementServices>(*this)) {}

DataLibrary::~DataLibrary() = default;

DataLibrary& DataLibrary::open(const std::string& path, StoreAccess access) {
  tlsLibrary.reset();
  tlsLibrary = std::make_unique<DataLibrary>(path, access);
  return *tlsLibrary;
}

void DataLibrary::create(const std::string& path) { createStore(path); }

DataLibrary& DataLibrary::current() {
  if (!tlsLibrary) throw Error(tr("no database is open on this thread"));
  return *tlsLibrary;
}

bool DataLibrary::isOpen() { return tlsLibrary != nullptr; }

void DataLibrary::close() { tlsLibrary.reset(); }

bool DataLibrary::configureProcess() { return configureStoreProcess(); }

namespace {
template <class R>
void loadFirst(File<R>& f) {
  f.clear();
  f.setStart();
  f.next();
  f.endWalk();
}
}  // namespace

void DataLibrary::loadParameters() {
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
  for (FileBase* f : std::initializer_list<FileBase*>{&EMP, &LQE, &LQD, &TNM, &CNM, &CTB, &VSY, &VLD,
                                                      &PCE, &HSL, &CES, &VAC, &APE, &APT, &AHE, &MSP,
                                                      &EBE, &OGR, &ESE, &CMP, &CAD, &TAG, &TIM})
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
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::decay_t<decltype(y)>>)
        if (i == j && !(x == y)) equal = false;
    });
  });
  return equal;
}
}  // namespace

void DataLibrary::refreshFromStore() {
  services_->storeChanged();
  if (parametersLoaded_ && sameFields(VSY.record(), loadedVsy_) && sameFields(VLD.record(), loadedVld_) &&
      sameFields(PCE.record(), loadedPce_))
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
  loadedQueue_ = TAB_C.revision();
}

}  // namespace finiquito
