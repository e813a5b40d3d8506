#pragma once
// RDS demodulator: takes the FM multiplex, moves the 57 kHz subcarrier to zero frequency,
// decimates to 31 250 Hz, recovers carrier, clock and bits, finds and checks the 26-bit blocks
// and hands every complete group to the group decoder.
//
// The carrier comes from three times the phase of the stereo pilot while the pilot loop is
// locked and the subcarrier keeps one phase against it (as the standard has it), otherwise from
// the chain's own carrier loop. Every bit keeps the confidence of its decision, and a block
// that fails its check once synchronised is corrected where its doubtful decisions explain the
// failure.

#include <cstdint>
#include <vector>

#include "ComplexType.h"
#include "DownsampleFilter.h"
#include "FirFilter.h"
#include "IirFilter.h"
#include "RDSGroupDecoder.h"

class cReceiverLink;

class cRDSRxSignalProcessor
{
public:
  // Largest block that Process takes in one piece; longer blocks are taken in pieces.
  static constexpr unsigned int MAX_BLOCK = 262144;
  // Synchroniser states.
  static constexpr int SYNC_SEARCHING = 0;
  static constexpr int SYNC_CONFIRMING = 1;
  static constexpr int SYNC_LOCKED = 2;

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
  // Feeds one data bit (0 or 1) to the block synchroniser, as a hard decision.
  void ProcessNewRdsBit(int bit) { ProcessNewRdsBit(bit, -1.0f); }
  // The same with the confidence of the bit decision that ended it (a data bit is the change
  // between two decisions): that decision's magnitude against the mean magnitude, about 1 for a
  // clean decision and near 0 for a doubtful one; negative for a hard decision.
  void ProcessNewRdsBit(int bit, float confidence);
  // Checks the current 26-bit window against an offset word's syndrome, correcting a burst
  // of up to five bits among the information bits when correct is nonzero. Returns 0 for a
  // valid (or corrected) block, otherwise the residual syndrome. When every decision of the
  // window (and the one before it) came with a confidence, the correction is soft instead:
  // the cheapest set of wrong decisions that explains the syndrome, taken only when it is
  // cheap and no other set comes close (CorrectSoft).
  unsigned int CheckBlock(unsigned int syndrome, int correct);

  void SetGroupObserver(GroupObserver observer, void* context)
  {
    m_GroupObserver = observer;
    m_GroupObserverContext = context;
  }

  // Read-only views of the loop and synchroniser state.
  float GetSampleRate() const { return m_SampleRate; }
  int GetSyncState() const { return m_SyncState; }
  int GetBlockIndex() const { return m_BlockIndex; }
  int GetOffsetSel() const { return m_OffsetSel; }
  uint32_t GetShiftReg() const { return m_ShiftReg; }
  const unsigned short* GetGroup() const { return m_Group; }
  float GetFrequency() const { return m_Freq; }
  float GetMinFrequency() const { return m_MinFreq; }
  float GetMaxFrequency() const { return m_MaxFreq; }
  const float* GetMatchedCoef() const { return m_MatchedCoef; }
  int GetDownsample() const { return m_Downsample; }
  // True while the carrier is taken from the pilot.
  bool IsPilotCarrier() const { return m_PilotCarrier; }

  // A soft correction inverts a set of bit decisions whose confidences sum to at most
  // MAX_CORRECTION_COST, and every other set that would also clear the syndrome costs at least
  // CORRECTION_MARGIN more; otherwise the block counts as failed. (Chosen by measurement: more
  // lenient figures pass on wrong groups.)
  static constexpr float MAX_CORRECTION_COST = 0.8f;
  static constexpr float CORRECTION_MARGIN = 0.5f;
  // ... and the block's decisions are on average at least this sure (against the running mean).
  static constexpr float MIN_BLOCK_CONFIDENCE = 0.6f;

private:
  void ProcessPiece(const float* data, unsigned int length, const float* pilotPhases);
  // The carrier from the pilot: rotates each working-rate sample by three times the pilot
  // phase (plus the 57 kHz shift's own angle) and by the measured offset, writes the quadrature
  // part, and measures the offset anew. firstCounter: the shift's turn counter at output 0.
  void ProcessPilotCarrier(const ComplexType* in, float* out, unsigned int length,
                           const float* pilotPhases, uint32_t firstCounter);
  // Confidence of bit decision j (0 = the one that ended the newest window bit; 26 = the one
  // before the window's oldest bit), negative when the bit came as a hard decision.
  float Confidence(unsigned int j) const { return m_Confidence[(m_ConfidencePos - j) & 31u]; }
  // The soft block check on a failed syndrome r. Returns true when the window was corrected.
  bool CorrectSoft(unsigned int r);

  float m_SampleRate;
  cRDSGroupDecoder m_GroupDecoder;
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
  uint32_t m_ShiftReg = 0;
  int m_BlockIndex = 0;
  int m_BitCount = 0;
  int m_SyncState = SYNC_SEARCHING;
  int m_OffsetSel = 0;
  int m_BadBlocks = 0;
  unsigned short m_Group[4] = {};
  float m_ClockPeak = 0.0f;
  uint8_t m_ClockArmed = 0;
  int m_PrevBit = 0;
  // Confidences of the last 32 bit decisions, newest at m_ConfidencePos.
  float m_Confidence[32] = {};
  // The last block check put the window right by a soft correction.
  bool m_SoftCorrected = false;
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
  // Input samples taken since the last reset, and the input sample of the latest bit decision.
  uint64_t m_SamplesIn = 0;
  uint64_t m_BitSample = 0;
  // Running mean magnitude of the bit decisions, the scale of their confidences.
  float m_SoftLevel = 0.0f;
  unsigned int m_ConfidencePos = 0;
  GroupObserver m_GroupObserver = nullptr;
  void* m_GroupObserverContext = nullptr;
};
