// receptionmeasure: reception on a real antenna's impairments, one case a line (the cases and
// the figures: ImpairedReception.h).
//
//   receptionmeasure [--seconds 12] [--jobs 4] [--case NAME]... [--list]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ImpairedReception.h"

int main(int argc, char** argv)
{
  double seconds = 12.0;
  int jobs = 4;
  bool list = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    // An option that takes a value matches only when another argument follows; as the last
    // argument it ends in the usage message.
    if (a == "--seconds" && more)
      seconds = std::atof(argv[++i]);
    else if (a == "--jobs" && more)
      jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--case" && more)
      names.emplace_back(argv[++i]);
    else if (a == "--list")
      list = true;
    else
    {
      std::fprintf(stderr,
                   "usage: receptionmeasure [--seconds S] [--jobs N] [--case NAME]... [--list]\n");
      return 2;
    }
  }
  // Written as a negation so that NaN is refused too; text that is not a number becomes 0 in atof
  // and is refused as well.
  if (!(seconds >= 2.0) || seconds > 600.0)
  {
    std::fprintf(stderr, "receptionmeasure: --seconds must lie between 2 and 600\n");
    return 2;
  }
  const std::vector<cImpairedReception::sCase> all = cImpairedReception::Cases(seconds);
  // Holds pointers into `all`, which is const and outlives the workers.
  std::vector<const cImpairedReception::sCase*> cases;
  cases.reserve(all.size() + names.size());
  // --list shows the whole table even beside --case, whose names are still checked below.
  if (list || names.empty())
    for (const auto& c : all)
      cases.push_back(&c);
  for (const std::string& name : names)
  {
    const cImpairedReception::sCase* c = cImpairedReception::Find(all, name);
    if (!c)
    {
      std::fprintf(stderr, "receptionmeasure: no case \"%s\" (--list names them)\n", name.c_str());
      return 2;
    }
    cases.push_back(c);
  }
  if (list)
  {
    for (const auto* c : cases)
      std::printf("%s\n", c->name.c_str());
    return 0;
  }
  // Sized before the threads start, so each worker writes to its own element and needs no lock.
  std::vector<cImpairedReception::sFigures> figures(cases.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(jobs));
  for (int w = 0; w < jobs; ++w)
    workers.emplace_back([&] {
      // The atomic increment hands each index to exactly one worker, and whoever finishes early
      // takes the next case. With 17 cases and 4 jobs, `next` ends at 21, since each worker draws
      // one index past the end before stopping.
      for (size_t i; (i = next++) < cases.size();)
        figures[i] = cImpairedReception::Run(*cases[i], seconds);
    });
  // Joining comes before any figure is read, so the table is complete when printed.
  for (auto& w : workers)
    w.join();
  std::printf(
    "%-34s | tone dB | mono dB | sep dB | swing dB | mono swing | RDS %% | blend least/last | "
    "stereo | CNR est | narrow | equalised | THD %%\n",
    "case");
  // Rows follow the order of `cases`, whichever worker finished first.
  for (size_t i = 0; i < cases.size(); ++i)
  {
    const auto& f = figures[i];
    std::printf(
      "%-34s | %7.1f | %7.1f | %6.1f | %8.1f | %10.1f | %5.1f | %5.2f / %4.2f     | %5.2f  | "
      "%7.1f | %d      | %.2f      | %.3f\n",
      cases[i]->name.c_str(), f.tone, f.mono, f.separation, f.swing, f.monoSwing, 100.0 * f.rds,
      f.leastBlend, f.lastBlend, f.stereoShare, f.cnrDb, f.narrowed ? 1 : 0, f.equalisedShare,
      100.0 * f.thd);
  }
  return 0;
}
