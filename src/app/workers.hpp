// A "Global" run split among worker processes, on a PostgreSQL database:
// `settle URI --global --jobs N` starts a run and N workers, and prints what
// they settled in header order, as a run of one process prints it;
// `finiquito worker URI`, started on any machine, joins the run in progress.
//
// The run's table (finiquito_run, docs/tables.md) holds a row per header.
// A worker claims a chunk of pending headers within its batch's transaction
// (FOR UPDATE SKIP LOCKED), settles them, and commits their settlements with
// what the run told of each (its lines, messages, refusals and errors): a
// worker that dies loses its uncommitted chunk, whose headers are pending
// again for the others; nothing is settled twice.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"

namespace finiquito::app {

// Runs a "Global" settlement with `jobs` worker processes (the program at
// `program`, given the command `worker`). Error when the database is not on
// a PostgreSQL server; the outcome as settle() gives it.
SettleOutcome settleWithWorkers(const SettleOptions& options, int jobs, const std::string& program,
                                Runtime* ui);

// Settles, as one worker, the headers of run `run` (the run in progress when
// not given) that no other worker has taken, until none is left. False when
// there is no run in progress.
bool workOnRun(const std::string& database, std::optional<int64_t> run, Runtime* ui);

}  // namespace finiquito::app
