// icount_timeshift: what writing the time-shift buffer costs per IQ sample, for an instruction
// count under qemu-arm: the packets that 16 blocks of 65 536 IQ samples decode to (3 146
// stereo frames each) are converted to 16-bit PCM and appended to the ring, and the writer
// thread puts each into the file, between the marker functions stage_timeshift and stage_end.
//
//   qemu-arm -L / -d in_asm,exec,nochain -D /dev/fd/3 icount_timeshift FOLDER 3>&1 >/dev/null |
//     arm-icount --samples 1048576

#include <cmath>
#include <cstdio>
#include <vector>

#include "TimeshiftProducer.h"
#include "TimeshiftRing.h"

extern "C" __attribute__((noinline, used)) void stage_setup() { __asm__ volatile(""); }
extern "C" __attribute__((noinline, used)) void stage_timeshift() { __asm__ volatile(""); }
extern "C" __attribute__((noinline, used)) void stage_end() { __asm__ volatile(""); }

int main(int argc, char** argv)
{
  stage_setup();
  const char* folder = argc > 1 ? argv[1] : "/tmp";
  const unsigned int floats = 6292;
  const int blocks = 16;
  std::vector<float> audio(floats);
  for (unsigned int i = 0; i < floats; ++i)
    audio[i] = static_cast<float>(0.7 * std::sin(0.01 * i));
  std::vector<int16_t> pcm(floats);
  cTimeshiftRing ring;
  if (!ring.Open(folder, 60.0))
    return 1;
  double pts = 1000000.0;
  for (int b = 0; b < blocks; ++b)
  {
    stage_timeshift();
    cTimeshiftProducer::ToPcm16(audio.data(), pcm.data(), floats);
    ring.Append(cTimeshiftRing::eAudio, pcm.data(), floats * sizeof(int16_t), pts, 65541.67);
    // The writer thread's part too, block by block (more wakes than its batches take).
    ring.WaitWritten(5000);
    pts += 65541.67;
    stage_end();
  }
  printf("%d blocks written\n", blocks);
  return 0;
}
