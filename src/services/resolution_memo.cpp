/*
 * Finds and keeps answers in two steps: the payroll fields choose a table, then the arguments
 * choose an answer in it by a hash lookup. Both find() and keep() call tableOf() before
 * argumentsKey(), since the two build their keys in the same buffer key_. The table of the last
 * fields stays at hand, so repeated fields cost a comparison and no map lookup. Answers leave only
 * all together, through clear().
 */
#include "services/resolution_memo.hpp"

#include <cstring>
#include <functional>

namespace finiquito {

namespace {
// A part of a key: its length (one byte, or 255 and four bytes for a longer
// part), then its bytes. Parts so written never run into each other.
size_t partSize(std::string_view part) {
  // A part of 254 bytes takes 255, one of 255 takes 260.
  return (part.size() < 255 ? 1 : 5) + part.size();
}

char* putPart(char* at, std::string_view part) {
  if (part.size() < 255) {
    *at++ = static_cast<char>(part.size());
  } else {
    const uint32_t n = static_cast<uint32_t>(part.size());
    *at++ = static_cast<char>(255);
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
  }
  if (!part.empty()) std::memcpy(at, part.data(), part.size());
  return at + part.size();
}

// The payroll fields are a few characters each: compared here rather than
// through a call of memcmp for each.
bool sameText(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

uint64_t hashOf(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}
}  // namespace

const ResolutionMemo::Answer* ResolutionMemo::Table::find(uint64_t hash,
                                                          std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // The probe stops at an empty slot, and insert() leaves at least half of them empty, so the
    // loop ends.
    if (s.answer == 0) return nullptr;
    if (s.hash == hash && s.size == key.size() &&
        std::memcmp(keys_.data() + s.offset, key.data(), key.size()) == 0)
      return &answers_[s.answer - 1];
  }
}

// The key is not in the table yet.
void ResolutionMemo::Table::insert(uint64_t hash, std::string_view key, const Answer& answer) {
  // The first insert makes 64 slots; with 32 answers in them the next gives 33 * 2 = 66 > 64 and
  // doubles them.
  if ((answers_.size() + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].answer != 0) i = (i + 1) & mask;
  // Offset and answer number come from the sizes before the key and answer are appended below.
  slots_[i] = Slot{hash, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()),
                   static_cast<uint32_t>(answers_.size() + 1)};
  keys_.append(key);
  answers_.push_back(answer);
}

void ResolutionMemo::Table::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.answer == 0) continue;
    // The stored hash gives the new place, so no key is read again; offsets and answer numbers
    // stay valid.
    size_t i = s.hash & mask;
    while (slots_[i].answer != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

ResolutionMemo::Table& ResolutionMemo::tableOf(const Inputs& in) {
  bool same = current_ != nullptr;
  for (size_t i = 0; same && i < Inputs::kFields; ++i) same = sameText(fields_[i], in.fields[i]);
  if (same) return *current_;
  size_t size = 0;
  for (const std::string_view& f : in.fields) size += partSize(f);
  key_.resize(size);
  char* at = key_.data();
  for (const std::string_view& f : in.fields) at = putPart(at, f);
  std::unique_ptr<Table>& t = tables_[key_];
  if (!t) t = std::make_unique<Table>();
  for (size_t i = 0; i < Inputs::kFields; ++i) fields_[i].assign(in.fields[i]);
  current_ = t.get();
  return *current_;
}

std::string_view ResolutionMemo::argumentsKey(const Inputs& in) {
  const std::string_view parts[] = {in.cpt, in.levelCode, in.levelKey, in.variable};
  size_t size = 1;
  for (const std::string_view& p : parts) size += partSize(p);
  key_.resize(size);
  char* at = key_.data();
  for (const std::string_view& p : parts) at = putPart(at, p);
  *at = static_cast<char>(in.flag);
  // A view of key_: the next tableOf() or argumentsKey() may overwrite it.
  return key_;
}

const ResolutionMemo::Answer* ResolutionMemo::find(const Inputs& in) {
  Table& t = tableOf(in);
  const std::string_view key = argumentsKey(in);
  return t.find(hashOf(key), key);
}

void ResolutionMemo::keep(const Inputs& in, const Answer& answer) {
  // Emptied before tableOf(), because clearing destroys the tables and would leave t dangling.
  if (answers_ >= kMaxAnswers) clear();
  Table& t = tableOf(in);
  const std::string_view key = argumentsKey(in);
  const uint64_t hash = hashOf(key);
  // The first answer kept for a key stays, and a repeat is not counted.
  if (t.find(hash, key)) return;
  t.insert(hash, key, answer);
  ++answers_;
}

void ResolutionMemo::clear() {
  tables_.clear();
  current_ = nullptr;
  answers_ = 0;
}

}  // namespace finiquito
