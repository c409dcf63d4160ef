// The web workbench: `finiquito serve`. An HTTP server over one payroll
// database with the clerk's pages and the JSON API that they and other
// programs use; each answer of the API is the JSON of the command that does
// the same work.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "finiquito/runtime.hpp"

namespace finiquito::web {

struct ServeOptions {
  std::string database;
  int port = 8765;  // 0: a free port
  std::string bind = "127.0.0.1";
  bool readOnly = false;        // nothing is changed: no settlement, no import
  std::string tlsCert, tlsKey;  // both or neither; required off the loopback
  std::string tokenFile;        // the token, else a random one
  std::string user;  // who runs the server's changes, for the journal ("" the system's user)
  // For the tests of the command line: the batches of the server's runs,
  // and what is told after each header of a run's walk.
  std::optional<BatchPolicy> batch;
  std::function<void(long done)> headerDone;
};

class Server {
 public:
  // Checks the options and the database and binds the address. Error when
  // either is wrong or the address cannot be bound.
  explicit Server(ServeOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address to open: http(s)://HOST:PORT/?token=TOKEN.
  std::string address() const;
  // Serves until stop() is called.
  void run();
  // From any thread: a run in progress stops after the employee being
  // settled (what it committed stays), then the server stops.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The texts of the pages that have no translation in the catalogue markup
// (a page text missing from the list of page texts): none when the pages
// are complete.
std::vector<std::string> untranslatedPageTexts();

}  // namespace finiquito::web
