#include "support/cli.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace finiquito::testing {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

CliResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env) {
  static int counter = 0;
  // The child's environment, made before the fork.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    bool dropped = name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG";
    for (const auto& [n, value] : env) dropped = dropped || n == name;
    if (!dropped) vars.push_back(v);
  }
  for (const auto& [n, value] : env) vars.push_back(n + "=" + value);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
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
    std::vector<char*> argv;
    std::string exe = program;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (exe.find('/') == std::string::npos) execvpe(exe.c_str(), argv.data(), envp.data());
    else execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

CliResult runCli(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
  return runProgram(FINIQUITO_CLI_PATH, args, env);
}

}  // namespace finiquito::testing
