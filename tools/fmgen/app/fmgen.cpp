// fmgen: writes an FM station recording at complex baseband (cu8 or cf32), or its multiplex.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fmgen/AirGenerator.h"
#include "fmgen/IqFile.h"
#include "fmgen/RdsCharset.h"
#include "fmgen/StationGenerator.h"

using namespace fmgen;

namespace
{

// Cuts s at each sep and keeps empty parts, so that callers can check the number of fields: "a::b"
// gives three parts, the middle one empty. An empty string gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep)
{
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep))
    parts.push_back(part);
  // getline reports no empty part after a final separator, so it is added here. Without it "1000:"
  // would count as one field instead of two, and the empty second field would not reach Number or
  // Word to be refused.
  if (!s.empty() && s.back() == sep)
    parts.push_back("");
  return parts;
}

// Reads the whole of s as a finite double or throws a ValidationError naming the option in `what`.
// Main runs its conversions inside the try block around the parse, so the error is reported like
// one of CLI11's own.
double Number(const std::string& s, const std::string& what)
{
  size_t used = 0;
  double v = 0.0;
  try
  {
    v = std::stod(s, &used);
  }
  catch (const std::exception&)
  {
    used = 0;
  }
  // stod stops quietly at the first character it cannot use, so "10k" would pass as 10 without the
  // length check. It also accepts "inf" and "nan", which isfinite turns away. Empty text and
  // values beyond the range of a double arrive here through the catch, with used at 0.
  if (used == 0 || used != s.size() || !std::isfinite(v))
    throw CLI::ValidationError(what, "not a number: " + s);
  return v;
}

// Unsigned integer, decimal or 0x hexadecimal, at most max.
uint32_t Word(const std::string& s, const std::string& what, uint32_t max = 0xFFFF)
{
  size_t used = 0;
  unsigned long v = 0;
  try
  {
    // Base 0 lets the prefix choose the base: "0x1F" is 31 and "31" is 31, but a leading zero
    // means octal, so "010" is 8.
    v = std::stoul(s, &used, 0);
  }
  catch (const std::exception&)
  {
    used = 0;
  }
  // stoul accepts a minus sign and wraps the value round, which could land back inside the range,
  // hence the test of the first character. Because v is at most max, callers can narrow the result
  // to the width that max stands for without losing bits.
  if (used == 0 || used != s.size() || v > max || s[0] == '-')
    throw CLI::ValidationError(what, "not a number from 0 to " + std::to_string(max) + ": " + s);
  return static_cast<uint32_t>(v);
}

// "2A", "10A", "8B" -> type code × 2 + version; or a plain number 0..31.
int GroupType(const std::string& s, const std::string& what)
{
  // The letter is cut off before the digits are read: "2A" gives 2 × 2 + 0 = 4, "8B" gives 8 × 2 +
  // 1 = 17 and "15B" gives the largest value, 31. A lone "A" leaves an empty number, which Word
  // refuses.
  if (!s.empty() && (s.back() == 'A' || s.back() == 'B' || s.back() == 'a' || s.back() == 'b'))
  {
    const uint32_t t = Word(s.substr(0, s.size() - 1), what, 15);
    return static_cast<int>(t * 2 + ((s.back() == 'B' || s.back() == 'b') ? 1 : 0));
  }
  // A number without a letter is already the combined value and not the group type: "8" means 4A,
  // while "8A" is 16.
  return static_cast<int>(Word(s, what, 31));
}

// Turns FREQUENCY:AMPLITUDE[:PHASE] into a tone. Without a third field the phase keeps the default
// of cTone. A wrong field count or a bad number throws, naming the option in `what`.
cTone Tone(const std::string& s, const std::string& what)
{
  const std::vector<std::string> p = Split(s, ':');
  if (p.size() < 2 || p.size() > 3)
    throw CLI::ValidationError(what, "expected FREQUENCY:AMPLITUDE[:PHASE], got " + s);
  cTone t;
  t.m_FrequencyHz = Number(p[0], what);
  t.m_Amplitude = Number(p[1], what);
  if (p.size() == 3)
    t.m_Phase = Number(p[2], what);
  return t;
}

// Reads a date with an optional time and returns false if the text does not fit. t is written only
// after all checks have passed, so a refused text leaves it as it was. The local time offset is
// not part of the text; Main sets it separately.
bool ParseClock(const std::string& s, cRdsClockTime& t)
{
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The skipped [T ] run is not counted by sscanf, so n is 3 for a date alone, 5 with hours and
  // minutes and 6 with seconds.
  const int n = std::sscanf(s.c_str(), "%d-%d-%d%*[T ]%d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
  // An hour without minutes gives n = 4 and is refused. This test must come before the range
  // checks, because y, mo and d have no value until three fields have been read.
  if (n != 3 && n < 5)
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 ||
      sec > 59)
    return false;
  t.m_Year = y;
  t.m_Month = mo;
  t.m_Day = d;
  t.m_Hour = h;
  t.m_Minute = mi;
  t.m_Second = sec;
  return true;
}

// "A:B[:C[:D]]" as numbers, at least `least` of them.
std::vector<double> Numbers(const std::string& s, const std::string& what, size_t least,
                            size_t most, const std::string& form)
{
  // The count check is what lets callers index the result up to least - 1 freely; they have to
  // test size() before they touch an optional field.
  const std::vector<std::string> p = Split(s, ':');
  if (p.size() < least || p.size() > most)
    throw CLI::ValidationError(what, "expected " + form + ", got " + s);
  std::vector<double> v;
  v.reserve(p.size());
  for (const std::string& part : p)
    v.push_back(Number(part, what));
  return v;
}

// Another station for --other: stereo, a 3 kHz tone in both channels at full deviation, RDS of
// its own (PI 0xC4A1, "NEIGHBR "), at `offset` Hz and `levelDb` against the wanted station.
cStationConfig OtherStation(const cStationConfig& wanted, double offset, double levelDb)
{
  // Starts from the defaults and takes over just the sample rate, amplitude and seed, so options
  // such as --cnr, --mono or --preemphasis given for the wanted station do not carry over. The
  // amplitude is relative: a level of -20 dB gives a tenth of the wanted carrier.
  cStationConfig o;
  o.m_SampleRate = wanted.m_SampleRate;
  o.m_FrequencyOffsetHz = offset;
  o.m_Amplitude = wanted.m_Amplitude * std::pow(10.0, levelDb / 20.0);
  o.m_Seed = wanted.m_Seed + 101;
  cTone t;
  t.m_FrequencyHz = 3000.0;
  // Divides by the gain of a 50 µs pre-emphasis at 3 kHz, so that the tone stands at 0.9 after it.
  // 2π × 3000 × 50e-6 is 0.942, the gain is sqrt(1 + 0.888) = 1.374, and the amplitude becomes
  // about 0.655.
  t.m_Amplitude = 0.9 / std::sqrt(1.0 + std::pow(2.0 * 3.14159265358979 * 3000.0 * 50e-6, 2.0));
  o.m_LeftTones = {t};
  o.m_RightTones = {t};
  o.m_RdsStation.m_Pi = 0xC4A1;
  o.m_RdsStation.m_Ps = cRdsStation::Pad(cRdsCharset::FromUtf8("NEIGHBR"), 8);
  return o;
}

std::string Hex(uint32_t v)
{
  // The mask limits the text to "0x" and four digits, seven bytes with the terminator, so it fits
  // in the buffer for any v.
  char buf[8];
  std::snprintf(buf, sizeof(buf), "0x%04X", v & 0xFFFF);
  return buf;
}

}  // namespace

namespace
{
// Runs in three stages: the options are parsed and turned into one configuration, the samples are
// generated and written in chunks, and the RDS groups are listed as JSON if asked for. Returns 0
// on success or after the help text, 1 when generating or writing fails and 2 for a usage error.
// Other exceptions pass through to main.
int Main(int argc, char** argv)
{
  CLI::App app{"fmgen: writes a generated FM station (audio, stereo multiplex, RDS) as complex\n"
               "baseband centred on 0 Hz: cu8 (unsigned 8-bit I/Q, as a dongle delivers) or cf32\n"
               "(32-bit float I/Q). Deviation: 75 kHz peak; pilot 9 %; RDS 2 kHz peak."};
  // CLI11 keeps references to the variables bound below and fills them during app.parse, so they
  // must outlive the parse. Their initial values also serve as defaults, which capture_default_str
  // copies into the help text; they have to be set before the options are added.
  std::string out, format, jsonPath, audioFile, schedule, clock, ps = "VANTREL ", ptyn;
  double seconds = 10.0, rate = 1e6, preemph = 50.0;
  std::vector<std::string> leftTones, rightTones, tones, pilotOff, rts, odas, g8a, raws,
    explicitGroups, slowLabels;
  std::vector<double> afs;
  std::vector<uint64_t> flipBits;
  bool mono = false, noRds = false, writeMultiplex = false, noLoop = false;
  cStationConfig c;
  // st and rm are references into c, so options bound to their fields write straight into the
  // station's configuration.
  cRdsStation& st = c.m_RdsStation;
  cRdsModulatorConfig& rm = c.m_RdsModulation;
  // Held as text because these 16-bit words may be given in hexadecimal; Word converts them after
  // the parse.
  std::string pi = "0xD3FE", pin;
  int offsetHalfHours = 0;
  bool speech = false;
  int di = 1;
  cAirConfig air;
  std::vector<std::string> echoes, others, levelSteps;
  std::string iqImbalance, dcLeak;
  double depthBits = 0.0;

  app.add_option("-o,--out", out, "output file, - for standard output")->required();
  app.add_option("--format", format, "cu8 or cf32 (default: cf32 for a .cf32 file, else cu8)");
  app.add_option("-s,--seconds", seconds, "duration in seconds")->capture_default_str();
  app.add_option("--rate", rate, "sample rate of the output, Hz")->capture_default_str();
  // The multiplex is generated from the station alone: echoes, other stations and the front-end
  // settings have no effect on it. --format does not change the output either, yet an unknown name
  // is still refused.
  app.add_flag("--multiplex", writeMultiplex,
               "write the real multiplex instead (float32, 1.0 = 75 kHz deviation)");
  app.add_option("--groups-json", jsonPath,
                 "write the RDS groups sent (with sample positions) as JSON");

  // audio
  app.add_option(
    "--left-tone", leftTones,
    "tone on the left channel, FREQ:AMPLITUDE[:PHASE] (repeatable; amplitude 1 = full scale)");
  app.add_option("--right-tone", rightTones,
                 "tone on the right channel, FREQ:AMPLITUDE[:PHASE] (repeatable)");
  app.add_option("--tone", tones, "tone on both channels, FREQ:AMPLITUDE[:PHASE] (repeatable)");
  app.add_option("--audio", audioFile,
                 "WAV/FLAC audio file instead of tones (no tones and no file: silence)");
  app.add_option("--audio-gain", c.m_AudioFileGain, "gain applied to the audio file")
    ->capture_default_str();
  app.add_flag("--no-loop", noLoop, "play the audio file once, then silence");
  app
    .add_option("--preemphasis", preemph, "pre-emphasis time constant in microseconds: 50, 75 or 0")
    ->capture_default_str();

  // multiplex
  CLI::Option* stereoFlag = app.add_flag("--stereo", "stereo with 19 kHz pilot (the default)");
  app.add_flag("--mono", mono, "mono: no pilot, no stereo difference")->excludes(stereoFlag);
  app.add_option("--pilot-off", pilotOff,
                 "cut the pilot from START to END seconds, START:END (repeatable)");
  app.add_option("--pilot-deviation", c.m_PilotDeviationHz, "pilot deviation, Hz")
    ->capture_default_str();
  app
    .add_option("--audio-deviation", c.m_AudioDeviationHz,
                "audio full-scale deviation, Hz (0: 75 kHz less pilot and RDS)")
    ->capture_default_str();

  // RDS content
  app.add_flag("--no-rds", noRds, "no RDS");
  app.add_option("--pi", pi, "programme identification")->capture_default_str();
  app.add_option("--ps", ps, "programme service name (UTF-8, 8 characters)")->capture_default_str();
  app.add_option("--pty", st.m_Pty, "programme type 0..31")
    ->check(CLI::Range(0, 31))
    ->capture_default_str();
  app.add_flag("--tp", st.m_Tp, "traffic programme flag");
  app.add_flag("--ta", st.m_Ta, "traffic announcement flag");
  app.add_flag("--speech", speech, "music/speech flag: speech");
  app.add_option("--di", di, "decoder identification bits 0..15")
    ->check(CLI::Range(0, 15))
    ->capture_default_str();
  app.add_option("--af", afs, "alternative frequency in MHz, 87.6..107.9 (repeatable)");
  app.add_option(
    "--rt", rts,
    "RadioText (UTF-8, 64 characters; repeatable: the texts alternate with A/B changes)");
  app.add_flag("--rt-b", st.m_RtVersionB, "RadioText in groups 2B (32 characters)");
  app.add_option("--rt-repeats", st.m_RtRepeats, "times each RadioText is sent before the next")
    ->capture_default_str();
  app.add_flag("--rt-pad", st.m_RtPad,
               "pad RadioText with spaces instead of ending it with a carriage return");
  app.add_option("--clock", clock, "clock time (UTC) for groups 4A: YYYY-MM-DD[THH:MM[:SS]]");
  // Takes effect only together with --clock; without a clock time the value is not used.
  app.add_option("--clock-offset", offsetHalfHours, "local time offset in half hours")
    ->check(CLI::Range(-31, 31));
  app.add_option("--pin", pin, "programme item number (group 1A), 16 bits");
  app.add_option("--slow-label", slowLabels,
                 "slow-labelling block C word of group 1A (repeatable)");
  app.add_option("--ptyn", ptyn, "programme type name (group 10A, UTF-8, 8 characters)");
  app.add_option(
    "--oda", odas,
    "open-data announcement (group 3A), GROUPTYPE:AID[:MESSAGE], e.g. 8A:0xCD46 (repeatable)");
  app.add_option("--group8a", g8a, "group 8A payload B5:C:D (repeatable)");
  app.add_option("--raw-group", raws, "a raw group A:B:C:D sent in the RAW slot (repeatable)");
  app.add_option(
    "--schedule", schedule,
    "group cycle, e.g. 0A,0A,0A,0A,2A,2A,RAW (types 0A 0B 1A 1B 2A 2B 3A 4A 8A 10A RAW)");
  app.add_option("--explicit-group", explicitGroups,
                 "send only these groups A:B:C:D, in a loop (repeatable)");

  // RDS modulation
  app.add_option("--rds-deviation", rm.m_RdsDeviationHz, "RDS peak deviation, Hz")
    ->capture_default_str();
  app.add_option("--rds-phase", rm.m_CarrierPhase, "57 kHz phase against 3x the pilot, radians")
    ->capture_default_str();
  app.add_option("--rds-offset", rm.m_SubcarrierOffsetHz, "57 kHz subcarrier frequency offset, Hz")
    ->capture_default_str();
  app.add_flag("--rds-invert", rm.m_InvertData, "flip the data polarity");
  app
    .add_option("--clock-ppm", rm.m_ClockErrorPpm,
                "transmitter clock error (pilot, subcarriers, bit clock), ppm")
    ->capture_default_str();
  app
    .add_option("--bit-offset", rm.m_StartBitOffset,
                "RDS bit periods already elapsed at the first sample")
    ->capture_default_str();
  app.add_flag("--random-bit-phase", rm.m_RandomBitPhase,
               "start at a random fraction of a bit (from --seed)");
  app.add_option("--flip-bit", flipBits,
                 "invert this RDS stream bit (0 = first bit of the first group; repeatable)");

  // RF
  app.add_option("--offset", c.m_FrequencyOffsetHz, "carrier frequency offset from 0 Hz")
    ->capture_default_str();
  app.add_option("--amplitude", c.m_Amplitude, "carrier magnitude (cu8 full scale = 1)")
    ->capture_default_str();
  app.add_option("--cnr", c.m_CnrDb, "carrier-to-noise ratio in dB (default: no noise)");
  app.add_option("--cnr-bandwidth", c.m_CnrBandwidthHz,
                 "bandwidth the CNR refers to, Hz (default: the whole sampled band)");
  app.add_option("--seed", c.m_Seed, "noise and bit-phase seed")->capture_default_str();

  // the antenna and the dongle
  app.add_option("--echo", echoes,
                 "an echo DELAY_US:LEVEL_DB[:TURN_HZ[:PHASE_DEG]]: delayed, weaker, its phase "
                 "turning TURN_HZ times a second (repeatable)");
  app.add_option("--other", others,
                 "another station OFFSET_HZ:LEVEL_DB (stereo, 3 kHz tone at full deviation, "
                 "RDS PI 0xC4A1), level against this one (repeatable)");
  app.add_option("--level-step", levelSteps,
                 "a gain step of the tuner TIME_S:DB[:RAMP_MS] (repeatable)");
  app.add_option("--iq-imbalance", iqImbalance,
                 "IQ imbalance GAIN_DB:PHASE_DEG (mirrors the band onto itself)");
  app.add_option("--dc-leak", dcLeak, "DC at the centre LEVEL_DB[:PHASE_DEG], against the carrier");
  // This and --bits write straight into the air configuration; the other front-end options are
  // text that is converted after the parse.
  app.add_option("--clip", air.m_FrontEnd.m_ClipLevel,
                 "clamp I and Q at +-LEVEL (full scale 1; cu8 clamps at 1 anyway)");
  app
    .add_option("--bits", air.m_FrontEnd.m_Bits,
                "quantise I and Q to BITS bits over +-1 (8: as cu8; also for cf32)")
    ->check(CLI::Range(0, 24));
  app.add_option("--depth", depthBits,
                 "carrier amplitude so that the station spans 2^BITS steps of an 8-bit "
                 "converter (replaces --amplitude)");

  try
  {
    // Throws for --help as well as for errors. The conversions after it throw ValidationError,
    // which is also a ParseError, so one catch serves them all.
    app.parse(argc, argv);
    c.m_SampleRate = rate;
    c.m_Stereo = !mono;
    c.m_Rds = !noRds;
    c.m_LoopAudioFile = !noLoop;
    c.m_AudioFile = audioFile;
    // Comparing doubles exactly works here because 0, 50 and 75 are represented without rounding.
    // The option is in microseconds and the configuration in seconds, so 50 becomes 50e-6.
    if (preemph != 0.0 && preemph != 50.0 && preemph != 75.0)
      throw CLI::ValidationError("--preemphasis", "must be 50, 75 or 0");
    c.m_PreEmphasisTau = preemph * 1e-6;
    for (const std::string& t : leftTones)
      c.m_LeftTones.push_back(Tone(t, "--left-tone"));
    for (const std::string& t : rightTones)
      c.m_RightTones.push_back(Tone(t, "--right-tone"));
    // Each tone goes into both channels with the same amplitude and phase, so it adds nothing to
    // the stereo difference. It joins the tones given for one channel and does not replace them.
    for (const std::string& t : tones)
    {
      c.m_LeftTones.push_back(Tone(t, "--tone"));
      c.m_RightTones.push_back(Tone(t, "--tone"));
    }
    for (const std::string& span : pilotOff)
    {
      const std::vector<std::string> p = Split(span, ':');
      if (p.size() != 2)
        throw CLI::ValidationError("--pilot-off", "expected START:END, got " + span);
      c.m_PilotOff.push_back({Number(p[0], "--pilot-off"), Number(p[1], "--pilot-off")});
    }
    st.m_Pi = static_cast<uint16_t>(Word(pi, "--pi"));
    // The name is converted before it is padded, so that the length of 8 applies to RDS characters
    // and not to UTF-8 bytes, of which one character may need several.
    st.m_Ps = cRdsStation::Pad(cRdsCharset::FromUtf8(ps), 8);
    st.m_Music = !speech;
    st.m_Di = static_cast<uint8_t>(di);
    for (double f : afs)
    {
      // AF codes count steps of 100 kHz from 87.5 MHz: 87.6 is 1 and 107.9 is 204. Rounding is
      // needed because 87.6 - 87.5 comes out slightly below 0.1 in binary, and truncation would
      // turn code 1 into 0. A frequency between steps goes to the nearest one.
      const long code = std::lround((f - 87.5) * 10.0);
      if (code < 1 || code > 204)
        throw CLI::ValidationError("--af", "frequency outside 87.6..107.9 MHz");
      st.m_AfCodes.push_back(static_cast<uint8_t>(code));
    }
    for (const std::string& t : rts)
      st.m_RadioTexts.push_back(cRdsCharset::FromUtf8(t));
    if (!clock.empty())
    {
      if (!ParseClock(clock, st.m_Clock))
        throw CLI::ValidationError("--clock", "expected YYYY-MM-DD[THH:MM[:SS]], got " + clock);
      st.m_Clock.m_OffsetHalfHours = offsetHalfHours;
      st.m_HasClock = true;
    }
    // Empty text means that the option was not given, so "--pin 0" still sends an item number,
    // with the value 0.
    if (!pin.empty())
    {
      st.m_Pin = static_cast<uint16_t>(Word(pin, "--pin"));
      st.m_HasPin = true;
    }
    for (const std::string& l : slowLabels)
      st.m_SlowLabels.push_back(static_cast<uint16_t>(Word(l, "--slow-label")));
    if (!ptyn.empty())
      st.m_Ptyn = cRdsCharset::FromUtf8(ptyn);
    // As an example, "8A:0xCD46" gives the group type 16 and the AID 0xCD46, and leaves the
    // message at its default.
    for (const std::string& o : odas)
    {
      const std::vector<std::string> p = Split(o, ':');
      if (p.size() < 2 || p.size() > 3)
        throw CLI::ValidationError("--oda", "expected GROUPTYPE:AID[:MESSAGE], got " + o);
      cRdsOdaAnnouncement a;
      a.m_GroupTypeAndVersion = GroupType(p[0], "--oda");
      a.m_Aid = static_cast<uint16_t>(Word(p[1], "--oda"));
      if (p.size() == 3)
        a.m_Message = static_cast<uint16_t>(Word(p[2], "--oda"));
      st.m_OdaAnnouncements.push_back(a);
    }
    for (const std::string& g : g8a)
    {
      const std::vector<std::string> p = Split(g, ':');
      if (p.size() != 3)
        throw CLI::ValidationError("--group8a", "expected B5:C:D, got " + g);
      // The first field has five bits, so its limit is 31; the other two are full 16-bit words.
      st.m_Group8A.push_back({static_cast<uint8_t>(Word(p[0], "--group8a", 31)),
                              static_cast<uint16_t>(Word(p[1], "--group8a")),
                              static_cast<uint16_t>(Word(p[2], "--group8a"))});
    }
    // Shared by --raw-group and --explicit-group; `what` carries the option's name into the error
    // message. The blocks are used as given, so nothing here checks that block B matches a group
    // type.
    auto group = [](const std::string& g, const char* what) {
      const std::vector<std::string> p = Split(g, ':');
      if (p.size() != 4)
        throw CLI::ValidationError(what, std::string("expected A:B:C:D, got ") + g);
      return cRdsGroup(
        static_cast<uint16_t>(Word(p[0], what)), static_cast<uint16_t>(Word(p[1], what)),
        static_cast<uint16_t>(Word(p[2], what)), static_cast<uint16_t>(Word(p[3], what)));
    };
    for (const std::string& g : raws)
      st.m_RawGroups.push_back(group(g, "--raw-group"));
    for (const std::string& g : explicitGroups)
      c.m_RdsSchedule.m_ExplicitGroups.push_back(group(g, "--explicit-group"));
    // ParseSlots runs only if a schedule was given; otherwise the slots keep their defaults.
    if (!schedule.empty() && !cRdsSchedule::ParseSlots(schedule, c.m_RdsSchedule.m_Slots))
      throw CLI::ValidationError("--schedule", "unknown group type in " + schedule);
    for (const std::string& e : echoes)
    {
      const std::vector<double> v =
        Numbers(e, "--echo", 2, 4, "DELAY_US:LEVEL_DB[:TURN_HZ[:PHASE_DEG]]");
      if (v[0] < 0.0 || v[0] > 1000.0)
        throw CLI::ValidationError("--echo", "delay must lie between 0 and 1000 us");
      cEcho echo;
      echo.m_DelayUs = v[0];
      echo.m_LevelDb = v[1];
      // Optional fields are read only after a size check and default to 0: an echo without TURN_HZ
      // keeps a constant phase. The phase is given in degrees and stored in radians, so 90 becomes
      // 1.571.
      echo.m_TurnHz = v.size() > 2 ? v[2] : 0.0;
      echo.m_PhaseRad = v.size() > 3 ? v[3] * 3.14159265358979 / 180.0 : 0.0;
      air.m_Echoes.push_back(echo);
    }
    for (const std::string& step : levelSteps)
    {
      const std::vector<double> v = Numbers(step, "--level-step", 2, 3, "TIME_S:DB[:RAMP_MS]");
      // A negative ramp time is raised to 0, as if no ramp had been given.
      air.m_FrontEnd.m_LevelSteps.push_back({v[0], v[1], v.size() > 2 ? std::max(0.0, v[2]) : 0.0});
    }
    if (!iqImbalance.empty())
    {
      const std::vector<double> v =
        Numbers(iqImbalance, "--iq-imbalance", 2, 2, "GAIN_DB:PHASE_DEG");
      air.m_FrontEnd.m_IqGainDb = v[0];
      air.m_FrontEnd.m_IqPhaseDeg = v[1];
    }
    // This has to come before the DC leak and the other stations, as both are scaled from
    // c.m_Amplitude. The carrier swings to both sides, hence the halving by depthBits - 1: 4 bits
    // give 8 / 127.5 = 0.063, which is ±8 steps or 16 in all. At 0, the default, --amplitude
    // stands.
    if (depthBits > 0.0)
      c.m_Amplitude = std::pow(2.0, depthBits - 1.0) / 127.5;
    if (!dcLeak.empty())
    {
      const std::vector<double> v = Numbers(dcLeak, "--dc-leak", 1, 2, "LEVEL_DB[:PHASE_DEG]");
      // The level is relative to the carrier: with an amplitude of 0.5, -20 dB gives a DC
      // component of magnitude 0.05.
      air.m_FrontEnd.m_Dc = std::polar(c.m_Amplitude * std::pow(10.0, v[0] / 20.0),
                                       v.size() > 1 ? v[1] * 3.14159265358979 / 180.0 : 0.0);
    }
    for (const std::string& o : others)
    {
      const std::vector<double> v = Numbers(o, "--other", 2, 2, "OFFSET_HZ:LEVEL_DB");
      // OtherStation reads the sample rate, amplitude and seed from c, so all three must be final
      // by now.
      air.m_Others.push_back(OtherStation(c, v[0], v[1]));
    }
    rm.m_FlipBits = flipBits;
    // One --seed serves both the noise and the random bit phase, so a run can be repeated from a
    // single number.
    rm.m_Seed = c.m_Seed;
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too. Zero seconds is allowed and gives an output without samples.
    if (!(seconds >= 0.0) || !(rate >= 200000.0))
      throw CLI::ValidationError("--seconds/--rate",
                                 "need seconds >= 0 and a rate of at least 200000");
  }
  catch (const CLI::ParseError& e)
  {
    // Help and version end with 0; a usage error with 2, as with fmradio and most programs.
    return app.exit(e) == 0 ? 0 : 2;
  }

  // An explicit --format wins over the file name. Without one, only a name ending in .cf32 selects
  // floats, so standard output ("-") gets cu8.
  eIqFormat iqFormat = IQ_FORMAT_CU8;
  if (!format.empty())
  {
    if (!cIqFile::ParseFormat(format, iqFormat))
    {
      std::cerr << "fmgen: unknown format " << format << " (cu8 or cf32)\n";
      return 2;
    }
  }
  else if (out.size() > 5 && out.compare(out.size() - 5, 5, ".cf32") == 0)
    iqFormat = IQ_FORMAT_CF32;

  // Rounded to whole samples. 10 s at 1 MHz are 10 000 000 samples: 152 full chunks of 65 536 and
  // a last one of 38 528. Memory for samples stays at one chunk, whatever the duration.
  const uint64_t total = static_cast<uint64_t>(std::llround(seconds * rate));
  const size_t chunk = 65536;
  bool ok = true;
  std::vector<cRdsEmittedGroup> groups;

  if (writeMultiplex)
  {
    cMultiplexGenerator mux(c);
    // A configuration that the generator rejects ends the program before the output is opened, so
    // an existing file is not truncated.
    if (!mux.IsValid())
    {
      std::cerr << "fmgen: " << mux.Error() << "\n";
      return 1;
    }
    FILE* f = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (!f)
    {
      std::cerr << "fmgen: cannot write " << out << "\n";
      return 1;
    }
    std::vector<float> buf(chunk);
    // The first short write clears ok and ends the loop.
    for (uint64_t done = 0; done < total && ok;)
    {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - done));
      mux.Generate(buf.data(), n);
      ok = std::fwrite(buf.data(), sizeof(float), n, f) == n;
      done += n;
    }
    // Buffered data may fail to reach the disk only now, so the flush and the close count as
    // writes. Each call stands before "&& ok" so that it runs even after an earlier failure; the
    // other way round the file would stay open. Standard output is flushed but not closed.
    ok = std::fflush(f) == 0 && ok;
    if (f != stdout)
      ok = std::fclose(f) == 0 && ok;
    // Fetched after the last Generate call, so that the list covers the whole run.
    groups = mux.EmittedGroups();
  }
  else
  {
    // c is copied here, so a change to the station after this point would not reach the generator.
    air.m_Station = c;
    cAirGenerator gen(air);
    if (!gen.IsValid())
    {
      std::cerr << "fmgen: " << gen.Error() << "\n";
      return 1;
    }
    cIqWriter writer;
    if (!writer.Open(out, iqFormat))
    {
      std::cerr << "fmgen: cannot write " << out << "\n";
      return 1;
    }
    std::vector<std::complex<float>> buf(chunk);
    for (uint64_t done = 0; done < total && ok;)
    {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - done));
      gen.Generate(buf.data(), n);
      ok = writer.Write(buf.data(), n);
      done += n;
    }
    // Close comes first in the expression so that it runs even after a failed write, and its own
    // failure counts as a write error.
    ok = writer.Close() && ok;
    groups = gen.EmittedGroups();
    // A warning only: the recording is kept and the exit status does not change.
    if (gen.Station().Multiplex().ClippedSamples() > 0)
      std::cerr << "fmgen: audio clipped at full scale in "
                << gen.Station().Multiplex().ClippedSamples() << " samples\n";
  }
  // Stops before the JSON is written, so a failed recording does not get a new group list beside
  // it.
  if (!ok)
  {
    std::cerr << "fmgen: write error on " << out << "\n";
    return 1;
  }

  if (!jsonPath.empty())
  {
    nlohmann::json j;
    j["sample_rate"] = rate;
    j["samples"] = total;
    // Created as an array explicitly, because a default json value is null: with no groups the
    // file then holds [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const cRdsEmittedGroup& g : groups)
    {
      // The generator's list may run past the samples written. A group that starts at or after the
      // end has no sample in the output and is left out.
      if (g.m_StartSample >= static_cast<double>(total))
        continue;
      nlohmann::json e;
      e["index"] = g.m_Index;
      e["type"] = g.m_Group.TypeName();
      e["blocks"] = {Hex(g.m_Group.m_Blocks[0]), Hex(g.m_Group.m_Blocks[1]),
                     Hex(g.m_Group.m_Blocks[2]), Hex(g.m_Group.m_Blocks[3])};
      e["start_sample"] = g.m_StartSample;
      e["end_sample"] = g.m_EndSample;
      // False for a group cut at either end; a start below 0 means that it began before the first
      // sample. At 1 MHz a group of 104 bits at 1187.5 bit/s lasts about 87 579 samples, so one
      // starting at 9 950 000 of 10 000 000 ends near 10 037 579 and is listed as incomplete.
      e["complete"] = g.m_StartSample >= 0.0 && g.m_EndSample <= static_cast<double>(total);
      list.push_back(e);
    }
    j["groups"] = list;
    std::ofstream f(jsonPath);
    f << j.dump(1) << "\n";
    // One check covers a failed open as well, since writing to a stream that did not open leaves
    // it in the failed state. The recording itself is already complete and stays in place.
    if (!f)
    {
      std::cerr << "fmgen: cannot write " << jsonPath << "\n";
      return 1;
    }
  }
  return 0;
}
}  // namespace

// Whatever escapes (a library's exception, memory running out) ends the program with one line
// and a failure status instead of an abort.
int main(int argc, char** argv)
{
  try
  {
    return Main(argc, argv);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "fmgen: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "fmgen: unexpected failure\n");
  }
  // Reached only through one of the handlers, since the try block returns; usage errors have
  // already been turned into status 2 inside Main.
  return 1;
}
