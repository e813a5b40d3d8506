#pragma once
// FM decoder: turns the dongle's complex IQ samples into interleaved stereo float audio.
// Fine tuning to 0 Hz, IF level, IF decimation, phase-locked FM demodulation with DC removal,
// RDS hand-off, resampling of sum and difference channels, pilot loop, audio low-pass,
// de-emphasis, pilot notch and the stereo matrix.

#include <atomic>
#include <cstdint>
#include <vector>

#include "ComplexType.h"
#include "DownsampleFilter.h"
#include "FineTuner.h"
#include "FirFilter.h"
#include "IirFilter.h"
#include "PilotPhaseLock.h"
#include "RDSRxSignalProcessor.h"

class cRadioReceiver;

class cFmDecoder
{
public:
  // Largest block taken in one piece; longer blocks are taken in pieces of this size.
  static constexpr unsigned int MAX_BLOCK = 65536;

  // fsIf: device rate; offset: wanted station minus the dongle's centre frequency; fsPcm:
  // audio rate; bandwidth: cut-off of the audio resamplers (all Hz); downsample: IF
  // decimation factor (at least 1); deemphasis75: 75 µs de-emphasis instead of 50 µs.
  cFmDecoder(cRadioReceiver* receiver, double fsIf, double offset, double fsPcm, double bandwidth,
             uint32_t downsample, bool deemphasis75);
  virtual ~cFmDecoder();

  // Decodes count IQ samples into interleaved left/right floats; returns the number of floats
  // written (twice the number of audio frames). out must hold 2 * (count * fsPcm / fsIf + 2)
  // floats (8 * count bytes is always enough).
  unsigned int ProcessStream(const ComplexType* in, unsigned int count, float* out);
  // Clears the measurements, the stereo flag and the demodulator loop, resets the RDS
  // demodulator; tuner, resamplers, pilot loop, audio filters and de-emphasis run on.
  void Reset();
  // Sets the de-emphasis coefficient for time constant tau (s) at the given rate and clears
  // both de-emphasis states.
  void InitDeemphasis(float tau, float sampleRate);

  // Measurements, safe to read from another thread while a block is in progress.
  float GetIfLevel() const { return m_IfLevel.load(std::memory_order_relaxed); }
  float GetBasebandMean() const { return m_BasebandMean.load(std::memory_order_relaxed); }
  float GetBasebandLevel() const { return m_BasebandLevel.load(std::memory_order_relaxed); }
  bool IsStereoDetected() const { return m_StereoDetected.load(std::memory_order_relaxed); }
  // Constants of the decoder.
  float GetSampleRateIf() const { return m_SampleRateIf; }
  float GetSampleRateBaseband() const { return m_SampleRateBaseband; }
  int32_t GetTunerTableSize() const { return m_TunerTableSize; }
  int32_t GetTunerShift() const { return m_TunerShift; }
  float GetFreqDev() const { return m_FreqDev; }

  // Views of the demodulator state (same thread as ProcessStream).
  float GetDemodFreq() const { return m_DemodFreq; }
  float GetDemodFreqMax() const { return m_DemodFreqMax; }
  float GetDcLevel() const { return m_DcLevel; }
  const cPilotPhaseLock& GetPilotPll() const { return m_PilotPll; }
  cRDSRxSignalProcessor& GetRdsProcessor() { return m_RdsProcessor; }
  cRadioReceiver* GetReceiver() const { return m_Receiver; }

private:
  // The benchmark times the stages one by one.
  friend class cFmDecoderProbe;

  unsigned int ProcessBlock(const ComplexType* in, unsigned int count, float* out);
  void TuneAndMeasure(const ComplexType* in, unsigned int count);
  bool DemodulateAndPilot(unsigned int count);
  unsigned int FinishAudio(unsigned int dataSize, unsigned int monoSize, bool stereo, float* out);

  cRadioReceiver* m_Receiver;
  float m_SampleRateIf;
  float m_SampleRateBaseband;
  int32_t m_TunerTableSize;
  int32_t m_TunerShift;
  float m_FreqDev;
  uint32_t m_Downsample;
  std::atomic<bool> m_StereoDetected{false};
  std::atomic<float> m_IfLevel{0.0f};
  std::atomic<float> m_BasebandMean{0.0f};
  std::atomic<float> m_BasebandLevel{0.0f};
  float m_FreqScaleFactor;
  std::vector<ComplexType> m_BufIq;
  std::vector<ComplexType> m_BufIqDecimated;
  std::vector<float> m_BufBaseband;
  std::vector<float> m_BufMono;
  std::vector<float> m_BufStereo;
  std::vector<float> m_BufStereoRaw;
  cFineTuner m_FineTuner;
  cPilotPhaseLock m_PilotPll;
  cDownsampleFilter m_IfDownsampler;
  cDownsampleFilter m_MonoDownsampler;
  cDownsampleFilter m_StereoDownsampler;
  cRDSRxSignalProcessor m_RdsProcessor;
  cIirFilter m_PilotNotch;
  cFirFilter m_AudioFilter;
  float m_DeemphStereo = 0.0f;
  float m_DeemphMono = 0.0f;
  float m_DeemphAlpha = 0.0f;
  float m_DemodPhase = 0.0f;
  float m_DemodFreq = 0.0f;
  float m_DemodFreqMax;
  float m_DemodFreqMin;
  float m_DemodPhaseGain;
  float m_DemodFreqGain;
  float m_DcLevel = 0.0f;
};
