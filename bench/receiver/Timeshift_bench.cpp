// What the time-shift buffer costs: writing one decoded block (its 16-bit conversion, the
// append and the writer thread's write into the file, waited for; CPU time of the whole
// process), with "rt_factor" the seconds of input written per CPU second, to set against
// FmDecode_bench's whole decode of the same block; and, once, the disk and the memory that 30
// minutes of packets take (counters disk_MB, memory_MB: the process's resident growth).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TimeshiftProducer.h"
#include "TimeshiftRing.h"

namespace
{
constexpr unsigned int BLOCK = 65536;
constexpr double BLOCK_SECONDS = BLOCK / 1000000.0;
// What a block decodes to: 3 146 stereo frames.
constexpr unsigned int FLOATS = 6292;

std::vector<float> Audio()
{
  std::vector<float> audio(FLOATS);
  for (unsigned int i = 0; i < FLOATS; ++i)
    audio[i] = static_cast<float>(0.7 * std::sin(0.01 * i) + 0.2 * std::sin(0.37 * i));
  return audio;
}

std::string TempFolder()
{
  char path[] = "/tmp/vantrel-bench-XXXXXX";
  const char* made = mkdtemp(path);
  return made ? made : "/tmp";
}

// Bytes the process's ring file takes on the disk (it has no name: found among the open files).
double RingDiskBytes()
{
  double bytes = 0.0;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds)
    return 0.0;
  while (dirent* entry = readdir(fds))
  {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX] = {};
    if (readlink(link.c_str(), target, sizeof(target) - 1) <= 0 ||
        std::string(target).find(cTimeshiftRing::FILE_PREFIX) == std::string::npos)
      continue;
    struct stat info
    {
    };
    if (stat(link.c_str(), &info) == 0)
      bytes += 512.0 * static_cast<double>(info.st_blocks);
  }
  closedir(fds);
  return bytes;
}

double ResidentBytes()
{
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm)
    return 0.0;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
    resident = 0;
  fclose(statm);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_TimeshiftWriteBlock(benchmark::State& state)
{
  const std::string folder = TempFolder();
  cTimeshiftRing ring;
  ring.Open(folder, 30 * 60.0);
  const std::vector<float> audio = Audio();
  std::vector<int16_t> pcm(FLOATS);
  double pts = 1000000.0;
  // A batch of blocks as the writer takes them, and the wait for their write; per block.
  const size_t batch = cTimeshiftRing::WRITE_BATCH;
  for (auto _ : state)
  {
    for (size_t b = 0; b < batch; ++b)
    {
      cTimeshiftProducer::ToPcm16(audio.data(), pcm.data(), FLOATS);
      ring.Append(cTimeshiftRing::eAudio, pcm.data(), FLOATS * sizeof(int16_t), pts, 65541.67);
      pts += 65541.67;
    }
    ring.WaitWritten(1000);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
  state.counters["rt_factor"] = benchmark::Counter(
    BLOCK_SECONDS * static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
  rmdir(folder.c_str());
}
BENCHMARK(BM_TimeshiftWriteBlock)->MeasureProcessCPUTime();

void BM_TimeshiftConvertBlock(benchmark::State& state)
{
  const std::vector<float> audio = Audio();
  std::vector<int16_t> pcm(FLOATS);
  for (auto _ : state)
  {
    cTimeshiftProducer::ToPcm16(audio.data(), pcm.data(), FLOATS);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["rt_factor"] = benchmark::Counter(
    BLOCK_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeshiftConvertBlock);

// 30 minutes of packets with an RDS run every second, written as fast as the disk takes them.
void BM_TimeshiftThirtyMinutes(benchmark::State& state)
{
  const std::string folder = TempFolder();
  const std::vector<float> audio = Audio();
  std::vector<int16_t> pcm(FLOATS);
  std::vector<uint8_t> rds(40, 0x42);
  const int packets = static_cast<int>(std::ceil(30 * 60.0 / (FLOATS / 2.0 / 48000.0)));
  for (auto _ : state)
  {
    const double before = ResidentBytes();
    cTimeshiftRing ring;
    ring.Open(folder, 30 * 60.0);
    double pts = 1000000.0;
    for (int i = 0; i < packets; ++i)
    {
      cTimeshiftProducer::ToPcm16(audio.data(), pcm.data(), FLOATS);
      ring.Append(cTimeshiftRing::eAudio, pcm.data(), FLOATS * sizeof(int16_t), pts, 65541.67);
      ring.WaitWritten(1000);  // live comes slower than any disk takes it
      pts += 65541.67;
      if (i % 15 == 0)
        ring.Append(cTimeshiftRing::eRds, rds.data(), static_cast<uint32_t>(rds.size()), pts, 0);
    }
    state.counters["disk_MB"] = RingDiskBytes() / 1e6;
    state.counters["memory_MB"] = (ResidentBytes() - before) / 1e6;
    state.counters["held_MB"] = static_cast<double>(ring.BytesHeld()) / 1e6;
  }
  rmdir(folder.c_str());
}
BENCHMARK(BM_TimeshiftThirtyMinutes)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
