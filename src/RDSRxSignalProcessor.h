#pragma once
// RDS demodulator: takes the FM multiplex, moves the 57 kHz subcarrier to zero frequency,
// decimates to 31 250 Hz, recovers carrier, clock and bits, finds and checks the 26-bit blocks
// and hands every complete group to the group decoder.

#include <cstdint>
#include <vector>

#include "ComplexType.h"
#include "DownsampleFilter.h"
#include "FirFilter.h"
#include "IirFilter.h"
#include "RDSGroupDecoder.h"

class cRadioReceiver;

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

  cRDSRxSignalProcessor(cRadioReceiver* receiver, float sampleRate);
  virtual ~cRDSRxSignalProcessor();

  // Returns the chain and the synchroniser to their starting state.
  void Reset();
  // Consumes a block of multiplex samples at the rate given at construction.
  void Process(const float* data, unsigned int length);
  // The carrier loop: one real output (the quadrature part) per complex input sample.
  void ProcessRdsPll(ComplexType* in, float* out, unsigned int length);
  // Feeds one data bit (0 or 1) to the block synchroniser.
  void ProcessNewRdsBit(int bit);
  // Checks the current 26-bit window against an offset word's syndrome, correcting a burst
  // of up to five bits among the information bits when correct is nonzero. Returns 0 for a
  // valid (or corrected) block, otherwise the residual syndrome.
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

private:
  void ProcessPiece(const float* data, unsigned int length);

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
  GroupObserver m_GroupObserver = nullptr;
  void* m_GroupObserverContext = nullptr;
};
