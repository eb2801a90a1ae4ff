#pragma once
// Every benchmark measures our code against a reference in the same run and states its goal
// as a ratio, so that a noisy, shared machine slows both sides alike.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace lumora::bench {

struct Goal {
  std::string id;         // printed as "GOAL <id>"
  std::string ours;       // name of our benchmark
  std::string reference;  // name of the reference benchmark
  std::string op;         // "<=" or ">="
  double goal;            // bound on ours / reference
};

// Runs every registered benchmark (each repeated; the median counts) and prints one line per goal:
// GOAL <id>: ours=<x> reference=<y> ratio=<r> goal=<op><g> PASS|FAIL
// Returns 0 when every goal passes.
int RunGoals(int argc, char** argv, const std::vector<Goal>& goals);

// A goal on counts rather than times (calls made, files written), measured by the benchmark itself; prints
// the same GOAL line. Returns 0 when it passes.
int CountGoal(const std::string& id, double ours, double reference, const std::string& op, double goal);

// Peak resident memory of this process so far, in MiB.
double PeakResidentMiB();

}  // namespace lumora::bench
