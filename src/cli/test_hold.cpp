#include "cli/test_hold.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace finiquito::cli {

namespace {
// A positive whole number, or nothing.
std::optional<long> positive(std::string_view text) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
  return v;
}
}  // namespace

TestHold::TestHold() {
  if (const char* b = std::getenv("FINIQUITO_TEST_BATCH")) {
    if (auto k = positive(b))
      batch_ = BatchPolicy{static_cast<size_t>(*k), std::chrono::milliseconds(0)};
  }
  const char* h = std::getenv("FINIQUITO_TEST_HOLD");
  if (!h) return;
  const std::string_view setting(h);
  const size_t colon = setting.find(':');
  if (colon == std::string_view::npos || colon + 1 == setting.size()) return;
  std::string_view points = setting.substr(0, colon);
  for (size_t at = 0; at <= points.size();) {
    const size_t comma = std::min(points.find(',', at), points.size());
    if (auto n = positive(points.substr(at, comma - at))) holdAfter_.push_back(*n);
    at = comma + 1;
  }
  fifo_ = std::string(setting.substr(colon + 1));
}

void TestHold::headerDone(long done) const {
  if (std::find(holdAfter_.begin(), holdAfter_.end(), done) == holdAfter_.end()) return;
  const std::string fifo = fifo_ + "-" + std::to_string(done);
  // Opened without waiting for a writer and watched with a short timeout
  // rather than blocked in: a runtime that defers a signal to its next call
  // (the thread sanitizer's does) then handles a Ctrl-C that comes while
  // the run is held within moments, as an uninstrumented build does at
  // once. Until a writer has come, the FIFO reports nothing; a byte
  // written or the writer gone ends the wait.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 20);
    if (n > 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
}

}  // namespace finiquito::cli
