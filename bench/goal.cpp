/*
 * Runs the registered benchmarks through a reporter that keeps each run's real time per iteration
 * under its benchmark's name, then compares the medians of each goal's two benchmarks and prints
 * one GOAL line per goal. RunGoals and CountGoal share one rule: the ratio is ours divided by
 * reference, checked with ">=" when the goal says so and with "<=" for any other operator. Both
 * return 1 on any failure.
 */
#include "bench/goal.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace lumora::bench {

namespace {

class Collector : public benchmark::ConsoleReporter {
 public:
  // No colours: the GOAL lines that follow must start clean for whoever reads them.
  Collector() : ConsoleReporter(OO_None) {}
  // The console output still appears, because the base reporter is called after the samples are
  // taken.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Aggregate rows such as the mean and median of repetitions are skipped, and so are runs
      // with no iterations, which would divide by zero.
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      // For example, 3 iterations taking 1.5 s of real time in all give 0.5 s.
      const double secondsPerIteration = r.real_accumulated_time / static_cast<double>(r.iterations);
      samples[r.run_name.function_name].push_back(secondsPerIteration);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> samples;
};

// Takes a copy, so sorting leaves the samples alone. With an even count it returns the upper
// middle: of 4 samples, index 2. An empty list gives 0, which fails the goal.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// For example, 0.0004 gives "400.00us", 0.25 gives "250.00ms" and 2 gives "2.000s".
std::string Human(double seconds) {
  char buf[64];
  if (seconds < 1e-3)
    std::snprintf(buf, sizeof buf, "%.2fus", seconds * 1e6);
  else if (seconds < 1)
    std::snprintf(buf, sizeof buf, "%.2fms", seconds * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.3fs", seconds);
  return buf;
}

}  // namespace

int RunGoals(int argc, char** argv, const std::vector<Goal>& goals) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  int status = 0;
  for (const auto& g : goals) {
    // A name that never produced a sample gets an empty list here, so its median is 0 and the goal
    // fails instead of throwing.
    const double ours = Median(collector.samples[g.ours]);
    const double ref = Median(collector.samples[g.reference]);
    const double ratio = ref > 0 ? ours / ref : 0;
    const bool pass = ours > 0 && ref > 0 && (g.op == ">=" ? ratio >= g.goal : ratio <= g.goal);
    if (!pass) status = 1;
    std::printf("GOAL %s: ours=%s reference=%s ratio=%.3f goal=%s%.2f %s\n", g.id.c_str(), Human(ours).c_str(),
                Human(ref).c_str(), ratio, g.op.c_str(), g.goal, pass ? "PASS" : "FAIL");
  }
  std::fflush(stdout);
  return status;
}

// Unlike RunGoals, ours may be 0 and still pass: 0 calls against 10 with "<=" 1.0 gives ratio 0,
// which passes.
int CountGoal(const std::string& id, double ours, double reference, const std::string& op, double goal) {
  const double ratio = reference > 0 ? ours / reference : 0;
  const bool pass = reference > 0 && (op == ">=" ? ratio >= goal : ratio <= goal);
  std::printf("GOAL %s: ours=%g reference=%g ratio=%.3f goal=%s%.2f %s\n", id.c_str(), ours, reference, ratio,
              op.c_str(), goal, pass ? "PASS" : "FAIL");
  std::fflush(stdout);
  return pass ? 0 : 1;
}

double PeakResidentMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace lumora::bench
