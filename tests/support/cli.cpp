/*
 * Starts a program in a forked child, waits for it and returns its exit code with what it wrote to
 * stdout and stderr. Both runners build a ChildCommand before the fork, so the child only has to
 * redirect its descriptors and exec. The plain runner sends both streams to temporary files, read
 * and removed once the child has ended. The terminal runner does so for stdout alone: it drains
 * stderr from a pseudo-terminal first and only then collects the exit status.
 */
#include "support/cli.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/files.hpp"

extern char** environ;

namespace finiquito::testing {

ChildCommand::ChildCommand(std::string program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           bool dropLocale)
    : searchPath_(program.find('/') == std::string::npos) {
  strings_.push_back(std::move(program));
  strings_.insert(strings_.end(), args.begin(), args.end());
  const size_t firstVariable = strings_.size();
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    bool dropped = dropLocale && (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG");
    // An inherited variable that env also sets is dropped here and appended below, so the child
    // sees one entry for that name, not two.
    for (const auto& [n, value] : env) dropped = dropped || n == name;
    if (!dropped) strings_.push_back(v);
  }
  for (const auto& [n, value] : env) strings_.push_back(n + "=" + value);
  // Pointers are taken only now that strings_ is complete: a later push_back could reallocate it
  // and leave them dangling. With a program and two arguments firstVariable is 3, so strings 0 to
  // 2 go to argv_ and the rest to envp_.
  for (size_t i = 0; i < strings_.size(); ++i)
    (i < firstVariable ? argv_ : envp_).push_back(strings_[i].data());
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void ChildCommand::exec() {
  if (searchPath_)
    ::execvpe(argv_[0], argv_.data(), envp_.data());
  else
    ::execve(argv_[0], argv_.data(), envp_.data());
}

CliResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env) {
  static int counter = 0;
  ChildCommand command(program, args, env, true);
  // The process id keeps parallel test processes apart, the counter successive runs within one.
  auto base = std::filesystem::temp_directory_path() /
              ("finiquito-cli-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::string outPath = base.string() + ".out", errPath = base.string() + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    command.exec();
    // Reached only when the exec failed. _exit skips the atexit handlers and stdio buffers copied
    // from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  // A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

CliResult runCli(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env) {
  return runProgram(FINIQUITO_CLI_PATH, args, env);
}

CliResult runCliOnTerminal(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  ChildCommand command(FINIQUITO_CLI_PATH, args, env, true);
  CliResult r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // Without a terminal the result goes back untouched, with exitCode still -1, and nothing is
  // forked.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  const std::string slave = ::ptsname(master);
  static int counter = 0;
  const std::string outPath =
      (std::filesystem::temp_directory_path() /
       ("finiquito-tty-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
          .string();
  pid_t pid = fork();
  if (pid == 0) {
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(tty, 2);
    ::close(master);
    command.exec();
    _exit(127);
  }
  // Read the terminal until every writer has closed it (EIO), so the child
  // never waits on a full terminal.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      r.err.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(master);
  int status = 0;
  // Waiting comes after the draining: a child blocked on a full terminal would never exit.
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  std::filesystem::remove(outPath);
  // The terminal turns each "\n" into "\r\n".
  for (size_t at = r.err.find("\r\n"); at != std::string::npos; at = r.err.find("\r\n", at))
    r.err.erase(at, 1);
  return r;
}

}  // namespace finiquito::testing
