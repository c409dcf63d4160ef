// The outputs of a command, checked: every write of stdout and of the files
// named on the command line is checked, the first failure kept and reported
// when the output is finished; a file is refused when it is the database.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace fs = std::filesystem;

// A buffer over a file descriptor. After the first failed write it keeps
// the error and drops what comes after, so that a consumer gone away or a
// full disk costs no more than one failure.
class OutputStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(int fd) : fd_(fd), data_(64 * 1024) {
    setp(data_.data(), data_.data() + data_.size());
  }

  int fd() const { return fd_; }
  // Closes the descriptor; false (the error kept) when that fails.
  bool close() {
    if (fd_ < 0) return error_ == 0;
    if (::close(fd_) != 0 && errno != EINTR) fail(errno);
    fd_ = -1;
    return error_ == 0;
  }
  int error() const { return error_; }
  void fail(int error) {
    if (error_ == 0) error_ = error;
  }
  // Writes what is buffered; false when a write failed (now or before).
  bool drain() {
    const char* p = pbase();
    size_t left = static_cast<size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
      } else if (n == 0) {
        error_ = EIO;
      } else {
        p += n;
        left -= static_cast<size_t>(n);
      }
    }
    setp(data_.data(), data_.data() + data_.size());
    return error_ == 0;
  }

 protected:
  int_type overflow(int_type c) override {
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      if (pptr() == epptr()) drain();
      const std::streamsize room = epptr() - pptr();
      const std::streamsize chunk = std::min(room, n - done);
      std::memcpy(pptr(), s + done, static_cast<size_t>(chunk));
      pbump(static_cast<int>(chunk));
      done += chunk;
    }
    return n;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  int fd_;
  std::vector<char> data_;
  int error_ = 0;
};

OutputStream::OutputStream(int fd, std::string name)
    : buffer_(std::make_unique<Buffer>(fd)),
      stream_(std::make_unique<std::ostream>(buffer_.get())),
      name_(std::move(name)) {}

OutputStream::~OutputStream() = default;

std::ostream& OutputStream::stream() {
  return *stream_;
}

std::string OutputStream::finish() {
  buffer_->drain();
  if (buffer_->error() == 0) return {};
  if (closed_) return trf("cannot write {}: it is closed", name_);
  return trf("cannot write {}: {}", name_, std::strerror(buffer_->error()));
}

namespace {
// The files a database is made of (the file itself, its journals and its run
// lock, as the store names them), both as named and after following links.
std::vector<fs::path> databaseFiles(const std::string& database) {
  std::vector<fs::path> bases{fs::absolute(database).lexically_normal()};
  std::error_code ec;
  fs::path real = fs::canonical(database, ec);
  if (!ec && real != bases.front()) bases.push_back(real);
  std::vector<fs::path> files;
  for (const fs::path& base : bases)
    for (const std::string& file : databaseFileNames(base.string())) files.emplace_back(file);
  return files;
}

// Where a path leads: its links followed, also a last one to a file that
// does not exist yet.
fs::path resolvedPath(const std::string& path, std::error_code& ec) {
  fs::path p = fs::absolute(path, ec);
  struct stat st {};
  for (int links = 0; !ec && links < 40 && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
       ++links) {
    const fs::path to = fs::read_symlink(p, ec);
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return ec ? p : fs::weakly_canonical(p, ec);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The database file that the open file `st` is, or "".
std::string databaseFileOfOpen(const struct stat& st, const std::string& database) {
  for (const fs::path& f : databaseFiles(database)) {
    struct stat other {};
    if (::stat(f.c_str(), &other) == 0 && sameFile(st, other)) return f.string();
  }
  return {};
}
}  // namespace

std::string databaseFileOf(const std::string& path, const std::string& database) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::string found = databaseFileOfOpen(st, database);
    if (!found.empty()) return found;
  }
  // A file not made yet (a journal the store creates while it writes): by name,
  // through the links that lead to it.
  std::error_code ec;
  const fs::path target = resolvedPath(path, ec);
  if (ec) return {};
  for (const fs::path& f : databaseFiles(database)) {
    const fs::path name = fs::weakly_canonical(f, ec);
    if (!ec && name == target) return f.string();
  }
  return {};
}

StandardOutput::StandardOutput(const std::string& database, bool closedAtStart)
    : OutputStream(STDOUT_FILENO, "stdout") {
  if (closedAtStart) {
    closed_ = true;
    buffer_->fail(EBADF);
    return;
  }
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string file = databaseFileOfOpen(st, database);
    if (!file.empty())
      throw Error(
          trf("stdout is {}, a file of the database {}: nothing was written", file, database));
  }
}

OutputFile::Opened OutputFile::open(const std::string& path, const std::string& database) {
  const std::string file = databaseFileOf(path, database);
  if (!file.empty())
    throw Error(
        trf("{} is {}, a file of the database {}: nothing was written", path, file, database));
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created = true;
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A link to a file that does not exist yet: make the file it names.
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) throw Error(trf("cannot create {}: {}", path, std::strerror(errno)));
  // What was opened is what is checked: a link changed in between is seen.
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    const std::string same = databaseFileOfOpen(st, database);
    if (!same.empty()) {
      ::close(fd);
      if (created) ::unlink(path.c_str());
      throw Error(
          trf("{} is {}, a file of the database {}: nothing was written", path, same, database));
    }
  }
  return {fd, created};
}

OutputFile::OutputFile(const std::string& path, const std::string& database)
    : OutputFile(path, open(path, database)) {}

OutputFile::OutputFile(const std::string& path, Opened opened)
    : OutputStream(opened.fd, path), created_(opened.created) {}

OutputFile::~OutputFile() {
  buffer_->close();
  if (created_ && !begun_) ::unlink(name_.c_str());
}

void OutputFile::begin() {
  begun_ = true;
  struct stat st {};
  if (::fstat(buffer_->fd(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(buffer_->fd(), 0) != 0)
    buffer_->fail(errno);
}

std::string OutputFile::finish() {
  // Some file systems report a failed write only when the file is closed.
  buffer_->drain();
  buffer_->close();
  return OutputStream::finish();
}

}  // namespace finiquito::app
