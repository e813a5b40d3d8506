#pragma once
// RDS demodulator: takes the FM multiplex, moves the 57 kHz subcarrier to zero frequency,
// decimates to 31 250 Hz, recovers carrier, clock and bits with their confidences, and feeds
// them to the block synchroniser (cRDSBlockSync), whose checked groups go to the group decoder.
//
// The carrier comes from three times the phase of the stereo pilot while the pilot loop is
// locked and the subcarrier keeps one phase against it (as the standard has it), otherwise from
// the chain's own carrier loop.

#include <cstdint>
#include <vector>

#include "ComplexType.h"
#include "DownsampleFilter.h"
#include "FirFilter.h"
#include "IirFilter.h"
#include "RDSBlockSync.h"
#include "RDSGroupDecoder.h"

class cReceiverLink;

class cRDSRxSignalProcessor
{
public:
  // Largest block that Process takes in one piece; longer blocks are taken in pieces.
  static constexpr unsigned int MAX_BLOCK = 262144;
  // Called with the four information words of every complete group, just before the group
  // decoder gets them.
  typedef void (*GroupObserver)(void* context, const unsigned short* group);

  cRDSRxSignalProcessor(cReceiverLink* receiver, float sampleRate);
  virtual ~cRDSRxSignalProcessor();

  // Returns the chain and the synchroniser to their starting state.
  void Reset();
  // Consumes a block of multiplex samples at the rate given at construction. pilotLocked: the
  // pilot loop that filled PilotPhaseBuffer for this very block is locked, so that the RDS
  // carrier may be taken from three times the pilot's phase.
  void Process(const float* data, unsigned int length, bool pilotLocked = false);
  // Room for the pilot loop's group phases (one per eight multiplex samples) of the next block
  // of length samples, or null where the chain cannot use them (another decimation ratio, a
  // block longer than MAX_BLOCK).
  float* PilotPhaseBuffer(unsigned int length);
  // The carrier loop: one real output (the quadrature part) per complex input sample.
  void ProcessRdsPll(ComplexType* in, float* out, unsigned int length);
  // The block synchroniser that the bit decisions feed.
  cRDSBlockSync& GetSync() { return m_Sync; }
  const cRDSBlockSync& GetSync() const { return m_Sync; }

  void SetGroupObserver(GroupObserver observer, void* context)
  {
    m_GroupObserver = observer;
    m_GroupObserverContext = context;
  }

  // Read-only views of the loop and synchroniser state.
  float GetSampleRate() const { return m_SampleRate; }
  float GetFrequency() const { return m_Freq; }
  float GetMinFrequency() const { return m_MinFreq; }
  float GetMaxFrequency() const { return m_MaxFreq; }
  const float* GetMatchedCoef() const { return m_MatchedCoef; }
  int GetDownsample() const { return m_Downsample; }
  // True while the carrier is taken from the pilot.
  bool IsPilotCarrier() const { return m_PilotCarrier; }

private:
  // Judges the carrier used for the bits since the last call by the share of their windows
  // that checked clean, and moves to the other carrier where the one in use fails and the
  // other did better (or was not tried for a while).
  void ChooseCarrier(bool pilotInUse);
  // The synchroniser's groups: to the observer, the log and the group decoder.
  static void OnGroup(void* context, const unsigned short* group);
  void ProcessPiece(const float* data, unsigned int length, const float* pilotPhases);
  // The carrier from the pilot: rotates each working-rate sample by three times the pilot
  // phase (plus the 57 kHz shift's own angle) and by the measured offset, writes the quadrature
  // part, and measures the offset anew. firstCounter: the shift's turn counter at output 0.
  void ProcessPilotCarrier(const ComplexType* in, float* out, unsigned int length,
                           const float* pilotPhases, uint32_t firstCounter);
  float m_SampleRate;
  cRDSGroupDecoder m_GroupDecoder;
  cRDSBlockSync m_Sync;
  float m_SampleRateRds;
  std::vector<ComplexType> m_BufDecimated;
  std::vector<float> m_BufClock;
  std::vector<float> m_BufData;
  float m_MatchedCoef[53];
  unsigned int m_MatchedTaps;
  float m_Phase = 0.0f;
  float m_Freq = 0.0f;
  float m_MinFreq;
  float m_MaxFreq;
  float m_Alpha;
  float m_Beta;
  float m_PrevData = 0.0f;
  int m_Downsample;
  cFirFilter m_LowPass;
  cFirFilter m_MatchedFilter;
  cIirFilter m_ClockFilter;
  cDownsampleFilter m_Decimator;
  float m_ClockPeak = 0.0f;
  uint8_t m_ClockArmed = 0;
  int m_PrevBit = 0;
  // The pilot's phases for the next block, the block length they are for (0: none), and the
  // carrier offset against three times the pilot: the running mean of the squared rotated
  // samples and of their power.
  std::vector<float> m_PilotPhases;
  unsigned int m_PilotPhasesLength = 0;
  float m_OffsetRe = 0.0f;
  float m_OffsetIm = 0.0f;
  float m_OffsetPower = 0.0f;
  // The half angle of the offset as last used, and the signs that keep the data's polarity
  // when the carrier changes from the own loop to the pilot or back.
  float m_OffsetCos = 1.0f;
  float m_OffsetSin = 0.0f;
  float m_PilotSign = 1.0f;
  float m_OwnSign = 1.0f;
  bool m_PilotCarrier = false;
  // The own loop's carrier is taken in place of the pilot's while it holds better: the running
  // share of clean blocks under each (0 pilot, 1 own), the bits since each was last in use,
  // whether its share starts afresh, and the synchroniser's counts at the last choice.
  bool m_OwnPreferred = false;
  float m_CarrierRate[2] = {1.0f, 1.0f};
  uint32_t m_CarrierAge[2] = {0, 0};
  bool m_CarrierFresh[2] = {true, true};
  uint32_t m_CarrierUse = 0;  // bits since the carrier in use was taken (up to a limit)
  uint32_t m_ChoiceBits = 0;
  uint32_t m_ChoiceClean = 0;
  // Input samples taken since the last reset, and the input sample of the latest bit decision.
  uint64_t m_SamplesIn = 0;
  uint64_t m_BitSample = 0;
  // Running mean magnitude of the bit decisions, the scale of their confidences.
  float m_SoftLevel = 0.0f;
  GroupObserver m_GroupObserver = nullptr;
  void* m_GroupObserverContext = nullptr;
};
