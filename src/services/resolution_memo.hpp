// The answers of concept-variable resolutions kept for a run, under all
// their inputs: the payroll fields that the cascade reads, then the
// arguments. A run asks about a hundred resolutions per header, mostly the
// same ones for every header with the same payroll fields, so the answers of
// one set of fields are kept together, in one table of slots and one block
// of keys: a header's lookups touch little memory, which the rest of the
// run (the database pages) would otherwise push out of the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/services.hpp"

namespace finiquito {

class ResolutionMemo {
 public:
  using Inputs = SettlementServices::ResolutionInputs;
  using Answer = SettlementServices::Resolution;

  // At most this many answers are kept; the next one empties the memo.
  static constexpr size_t kMaxAnswers = 50000;

  // The answer kept for these inputs, or null. Valid until the next keep()
  // or clear().
  const Answer* find(const Inputs& in);
  void keep(const Inputs& in, const Answer& answer);
  void clear();
  size_t size() const { return answers_; }

 private:
  // The answers of one set of payroll fields, by the arguments' key.
  class Table {
   public:
    const Answer* find(uint64_t hash, std::string_view key) const;
    void insert(uint64_t hash, std::string_view key, const Answer& answer);

   private:
    struct Slot {
      uint64_t hash = 0;
      uint32_t offset = 0, size = 0;  // of the key in keys_
      uint32_t answer = 0;            // 1 + index in answers_; 0: an empty slot
    };
    void grow();
    std::vector<Slot> slots_;  // open addressing; a power of two, at most half full
    std::string keys_;
    std::vector<Answer> answers_;
  };

  Table& tableOf(const Inputs& in);
  // The arguments' key, in key_.
  std::string_view argumentsKey(const Inputs& in);

  std::unordered_map<std::string, std::unique_ptr<Table>> tables_;
  // The set of fields asked last, and its table.
  std::string fields_[Inputs::kFields];
  Table* current_ = nullptr;
  std::string key_;
  size_t answers_ = 0;
};

}  // namespace finiquito
