#pragma once
// `--rds-groups FILE`: every RDS group the add-on accepted, one line each in the hex form that
// RDS tools exchange, with its stream time in seconds:
//
//   C201 0148 E0CD 671B @12.345
//
// (blocks A to D; the add-on passes on only groups whose four blocks all checked, so the "----"
// of a failed block does not occur). The add-on logs each group it accepts as a diagnostic line
// "RDS group C201 0148 E0CD 671B at 12.345 s"; the writer takes those lines from the host
// stand-in's log as they come.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "HostRecorder.h"
#include "OutputFile.h"

namespace VantrelFm
{
class cRdsGroupWriter
{
public:
  cRdsGroupWriter() = default;
  ~cRdsGroupWriter();
  cRdsGroupWriter(const cRdsGroupWriter&) = delete;
  cRdsGroupWriter& operator=(const cRdsGroupWriter&) = delete;

  // Creates the file (written whole or not at all: OutputFile.h); the groups logged after
  // logMark (a LogCount value) go there. False with the reason.
  bool Open(const std::string& path, uint64_t logMark, std::string& error);
  bool IsOpen() const { return m_File != nullptr; }
  // Writes the groups logged since the last call.
  void Take(const VantrelHost::cHostRecorder& host);
  // Takes the last groups and puts the file in place. False with the reason when writing failed
  // (the previous file then stays) or log lines went before they could be read.
  bool Close(const VantrelHost::cHostRecorder& host, std::string& error);
  // Closes without putting the file in place: the previous one stays.
  void Discard();
  uint64_t Groups() const { return m_Groups; }

  // Stream times count from this many seconds of the add-on's stream on (a decode's lead-in,
  // which comes before the recording); groups before it are left out.
  void SetStart(double seconds) { m_Start = seconds; }
  // Groups that end after this many seconds (counted as the lines tell them) are left out: a
  // decode writes those of its recording, not of the silence after it, whose decoding depends
  // on when the stream stops.
  void SetEnd(double seconds) { m_End = seconds; }

  // The line for the file from a log line of the add-on, its time counted from `start`; false
  // for any other log line and for a group before `start` or more than `end` seconds after it.
  static bool Convert(const std::string& logText, std::string& line, double start = 0.0,
                      double end = HUGE_VAL);

private:
  cOutputFile m_Output;
  FILE* m_File = nullptr;
  std::string m_Path;
  uint64_t m_Mark = 0;
  uint64_t m_Groups = 0;
  uint64_t m_Lost = 0;
  double m_Start = 0.0;
  double m_End = HUGE_VAL;
};
}  // namespace VantrelFm
