/*
 * Looks a phrase up by using the Term's number as an index into one constant table. The key comes
 * back as stored, while the text goes through tr on each call.
 */
#include "procedure/derivation_terms.hpp"

namespace finiquito {

namespace {
struct Phrase {
  std::string_view key, text;
};
// Built from the same list as the Term enumerators, so entry and enumerator share a position:
// NoDate is number 4, and kPhrases[4] holds "no_date". The table is constexpr, so it keeps the
// English text and translation waits for termText.
constexpr Phrase kPhrases[] = {
#define FINIQUITO_TERM_PHRASE(id, key, text) {key, text},
    FINIQUITO_TERMS(FINIQUITO_TERM_PHRASE)
#undef FINIQUITO_TERM_PHRASE
};
}  // namespace

std::string_view termKey(Term t) {
  return kPhrases[static_cast<unsigned short>(t)].key;
}
std::string_view termText(Term t) {
  // The phrases are literals: the English text is zero-terminated.
  const std::string_view english = kPhrases[static_cast<unsigned short>(t)].text;
  // An empty phrase skips tr, because in a gettext catalogue the empty key belongs to the header
  // entry. data() carries no length, so tr relies on the terminating zero.
  return english.empty() ? english : std::string_view(tr(english.data()));
}

}  // namespace finiquito
