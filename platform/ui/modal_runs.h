// ModalRuns: the nested modal runs of one event loop. The first result given to a run stands;
// an end asked for while no run is active ends the next run at once, with that result.
#pragma once

#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

class ModalRuns {
 public:
  struct Run {
    bool ended = false;
    INT_PTR result = 0;
    std::function<void()> stop;  // set by a loop that blocks: makes it return
  };

  // Enter: a new innermost run; `spin(run)` runs the loop until the run has ended. The run's
  // result, or at once the result of an end that came before it.
  template <class Spin>
  INT_PTR Enter(Spin&& spin) {
    if (end_pending_) {
      end_pending_ = false;
      return pending_result_;
    }
    Run run;
    runs_.push_back(&run);
    struct Leave {
      std::vector<Run*>& runs;
      ~Leave() { runs.pop_back(); }
    } leave{runs_};
    spin(run);
    return run.result;
  }

  // End: ends the innermost run with `result`.
  void End(INT_PTR result) {
    if (runs_.empty()) {
      end_pending_ = true;
      pending_result_ = result;
      return;
    }
    Run* run = runs_.back();
    if (run->ended) return;
    run->ended = true;
    run->result = result;
    if (run->stop) run->stop();
  }

 private:
  std::vector<Run*> runs_;  // innermost last
  bool end_pending_ = false;
  INT_PTR pending_result_ = 0;
};

}  // namespace platform::ui
