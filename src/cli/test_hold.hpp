// Points at which a test of the command line can hold a "Global" run, set
// through the environment, so that what the test does to the run (a kill, a
// Ctrl-C, a second run) meets it at a known place whatever the speed of the
// machine:
//
//   FINIQUITO_TEST_BATCH=K          commit every K settled employees, never
//                                   by the clock
//   FINIQUITO_TEST_HOLD=N[,N...]:F  after the N-th header of the walk is done
//                                   (settled, skipped or refused), before the
//                                   run decides whether to commit, open the
//                                   FIFO "F-N" for reading and wait there
//                                   until the test writes a byte to it or
//                                   closes it
//
// A test knows the run is held at N when its open of F-N for writing
// succeeds (each point has its FIFO, so no hold is mistaken for another). A
// signal that arrives while the run is held is handled as at any other
// moment (Ctrl-C asks the run to stop; a second one ends the program).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "finiquito/runtime.hpp"

namespace finiquito::cli {

class TestHold {
 public:
  // Reads the settings; none set: the run is never held.
  TestHold();
  // The batch policy the tests asked for, if any.
  std::optional<BatchPolicy> batchPolicy() const { return batch_; }
  // Told after each header of the walk with the number done so far.
  void headerDone(long done) const;

 private:
  std::optional<BatchPolicy> batch_;
  std::vector<long> holdAfter_;
  std::string fifo_;
};

}  // namespace finiquito::cli
