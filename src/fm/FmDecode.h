#pragma once
// FM decoder: turns the dongle's complex IQ samples into interleaved stereo float audio.
// Fine tuning to 0 Hz, IF level, IF decimation (half-band stages, then a channel filter that
// narrows beside a strong neighbour and on weak stations), FM demodulation (the phase step
// between consecutive samples) with DC removal, RDS hand-off, resampling of sum and difference
// channels, pilot loop, audio low-pass, de-emphasis, pilot notch, the stereo matrix with a blend
// that follows the noise that is heard, the output scale, and the soft mute.
//
// How the signal is judged. The noise that is heard is measured where the multiplex carries
// nothing, in the discriminator's output between 62 and 70 kHz (cHeardNoise): above the FM
// threshold the discriminator's noise rises with the square of the frequency, so that band
// tells, by a fixed ratio, the noise that reaches the stereo difference channel, and whatever
// else lands there (an echo's distortion, clicks, another station's beat) is counted as the
// noise it is. It is given as the carrier-to-noise ratio (in 200 kHz) that white noise would
// need to make it, and that one figure serves:
//   - the blend: the share of the difference channel keeps the output's noise within 2.2 dB of
//     mono, or 40 dB below a sixth of full deviation, whichever allows more (BlendFor); the
//     figure follows a worse block at once and a better one halfway in dB per block; where
//     the equaliser is engaged, what it leaves of the echo (its output's envelope fluctuation,
//     10 dB up: an echo's residue reaches the difference channel far more than the empty
//     band) counts too, whichever is worse;
//   - the soft mute: it mutes noise that is heard, not fades of a carrier whose audio stays
//     clean (cSoftMute);
//   - the channel filter's narrowing on a weak station.
// The envelope (its fluctuation against its mean) is kept only as the fast detector of a
// carrier that is gone, chunk by chunk within a block whose heard noise is loud, and as the
// carrier-to-noise figure reported to the receiver (GetSharedCarrierToNoise) that tells where
// a carrier is: an echo, a DC leak, a neighbour's beat or a narrowed channel put AM on the
// envelope and lower that figure, but not the heard noise, so they cost no stereo.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BlindEqualiser.h"
#include "ChannelFilter.h"
#include "ComplexType.h"
#include "DownsampleFilter.h"
#include "FineTuner.h"
#include "FirFilter.h"
#include "HalfBandDecimator.h"
#include "HeardNoise.h"
#include "IirFilter.h"
#include "PilotPhaseLock.h"
#include "RDSRxSignalProcessor.h"
#include "SoftMute.h"

class cReceiverLink;

class cFmDecoder
{
public:
  // Largest block taken in one piece; longer blocks are taken in pieces of this size.
  static constexpr unsigned int MAX_BLOCK = 65536;

  // receiver: the receiver's calls (null: no receiver, the RDS output goes nowhere); fsIf:
  // device rate; offset: wanted station minus the dongle's centre frequency; fsPcm: audio
  // rate; bandwidth: cut-off of the audio resamplers (all Hz); downsample: IF decimation
  // factor (at least 1); deemphasis75: 75 µs de-emphasis instead of 50 µs.
  cFmDecoder(cReceiverLink* receiver, double fsIf, double offset, double fsPcm, double bandwidth,
             uint32_t downsample, bool deemphasis75);
  virtual ~cFmDecoder();

  // Decodes count IQ samples into interleaved left/right floats; returns the number of floats
  // written (twice the number of audio frames). out must hold 2 * (count * fsPcm / fsIf + 2)
  // floats (8 * count bytes is always enough).
  unsigned int ProcessStream(const ComplexType* in, unsigned int count, float* out);
  // Clears the measurements, the stereo flag and the demodulator loop, resets the RDS
  // demodulator; tuner, resamplers, pilot loop, audio filters and de-emphasis run on.
  void Reset();
  // Sets the de-emphasis for time constant tau (s) at the given rate and clears both
  // de-emphasis states.
  void InitDeemphasis(float tau, float sampleRate);

  // The stages of a block, in the order ProcessBlock runs them; STAGE_END follows the last.
  enum eDecodeStage
  {
    STAGE_TUNER,         // fine tuning and the IF level
    STAGE_IF_DECIMATOR,  // half-band stages and the channel filter
    STAGE_DEMODULATOR,   // carrier-to-noise estimate, mute level, discriminator, pilot loop
    STAGE_RDS,           // the RDS chain
    STAGE_RESAMPLERS,    // sum and difference channels to the audio rate
    STAGE_AUDIO_FINISH,  // audio filters, de-emphasis, blend, matrix and mute
    STAGE_END
  };
  // Called with `context` before each stage of every block, for instruments that split the
  // decode's cost by stage (the instruction count, the benchmark); null: none.
  typedef void (*StageHook)(void* context, eDecodeStage stage);
  void SetStageHook(StageHook hook, void* context)
  {
    m_StageHook = hook;
    m_StageContext = context;
  }

  // Measurements, safe to read from another thread while a block is in progress.
  float GetIfLevel() const { return m_IfLevel.load(std::memory_order_relaxed); }
  float GetBasebandMean() const { return m_BasebandMean.load(std::memory_order_relaxed); }
  float GetBasebandLevel() const { return m_BasebandLevel.load(std::memory_order_relaxed); }
  bool IsStereoDetected() const { return m_StereoDetected.load(std::memory_order_relaxed); }
  // The carrier's distance from the wanted station (Hz), from the last block's mean
  // discriminator output; and the carrier-to-noise estimate (power ratio).
  float GetCarrierOffset() const { return m_CarrierOffset.load(std::memory_order_relaxed); }
  float GetSharedCarrierToNoise() const
  {
    return m_SharedCarrierToNoise.load(std::memory_order_relaxed);
  }
  // A carrier stands well above the noise (the offset then tells where it is): by its envelope,
  // or, while the equaliser works on an echo that makes the envelope fluctuate, by the noise
  // heard (see m_SharedCarrierFigure).
  bool HasCarrier() const
  {
    return m_SharedCarrierFigure.load(std::memory_order_relaxed) >= m_MinStereoCarrierToNoise;
  }
  // A station is received at the wanted frequency: a carrier well above the noise, within
  // CENTRE_TOLERANCE of it. Beside a station (100 kHz off) its carrier is still strong, but
  // this is false there.
  bool IsCarrierCentred() const;
  // Largest distance of the carrier from the wanted station that still counts as received there:
  // half the 0.1 MHz raster, and the measurement's spread (within 2 kHz) on top, so that a
  // station halfway between two steps counts at both of them.
  static constexpr float CENTRE_TOLERANCE = 55000.0f;
  int32_t GetTunerShift() const { return m_TunerShift; }

  // Views of the demodulator state (same thread as ProcessStream): the DC estimate of the
  // discriminator (radians per sample), the smoothed carrier-to-noise estimate (power ratio)
  // and the share of the difference channel in the output (0 mono .. 1 full stereo).
  float GetDcLevel() const { return static_cast<float>(m_DcLevel); }
  float GetCarrierToNoise() const { return m_CarrierToNoise; }
  // The noise that is heard, as the carrier-to-noise ratio that white noise would need to make
  // it (cHeardNoise), smoothed over blocks; 0 before the first measurement.
  float GetHeardCarrierToNoise() const { return m_HeardCarrierToNoise; }
  float GetStereoBlend() const { return m_StereoBlend; }
  // Power beside the channel over the power in it, smoothed (see DecimateIf), and whether the
  // channel filter is narrowed for it.
  float GetNeighbourRatio() const { return m_NeighbourRatio; }
  bool IsChannelNarrowed() const { return m_ChannelFilter.IsNarrow(); }
  // Whether the blind equaliser is engaged against an echo.
  bool IsEqualised() const { return m_Equaliser.IsEngaged(); }
  // Gain of the soft mute at the end of the last block (1: not muted).
  float GetMuteGain() const { return m_SoftMute.GetGain(); }
  const cPilotPhaseLock& GetPilotPll() const { return m_PilotPll; }
  cRDSRxSignalProcessor& GetRdsProcessor() { return m_RdsProcessor; }

private:
  void Stage(eDecodeStage stage)
  {
    if (m_StageHook)
      m_StageHook(m_StageContext, stage);
  }
  unsigned int ProcessBlock(const ComplexType* in, unsigned int count, float* out);
  void TuneAndMeasure(const ComplexType* in, unsigned int count);
  unsigned int DecimateIf(unsigned int count);
  void Discriminate(unsigned int count);
  bool DemodulateAndPilot(unsigned int count);
  void MeasureCarrierToNoise(unsigned int count);
  void Equalise(unsigned int count);
  // The heard noise of the block's multiplex; returns the block's own figure (0: none).
  float MeasureHeardNoise(unsigned int count);
  unsigned int FinishAudio(unsigned int dataSize, unsigned int monoSize, bool stereo, float* out);

  StageHook m_StageHook = nullptr;
  void* m_StageContext = nullptr;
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
  std::atomic<float> m_CarrierOffset{0.0f};
  std::atomic<float> m_SharedCarrierToNoise{0.0f};
  // The figure HasCarrier judges by: the envelope's carrier-to-noise ratio, or the heard one
  // while the equaliser is engaged (never beside a strong neighbour or 100 kHz beside a
  // station, whose band the heard noise may find clean while the envelope says no carrier).
  std::atomic<float> m_SharedCarrierFigure{0.0f};
  // Where the wanted station lies after the fine tuner (Hz): the part of the offset that the
  // tuner's steps do not reach.
  float m_TunerRemainder = 0.0f;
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
  // IF decimation by a power of two: half-band stages (the last a sharp one) in place of
  // m_IfDownsampler; empty for other factors.
  std::vector<std::unique_ptr<cHalfBandDecimator>> m_IfHalfBands;
  cDownsampleFilter m_MonoDownsampler;
  cDownsampleFilter m_StereoDownsampler;
  cRDSRxSignalProcessor m_RdsProcessor;
  // Narrows the channel while a strong neighbour is measured beside it (see DecimateIf).
  cChannelFilter m_ChannelFilter;
  float m_NeighbourRatio = 0.0f;
  // Undoes echoes where the envelope's fluctuation is far beyond what the heard noise explains.
  cBlindEqualiser m_Equaliser;
  // The equaliser's output's carrier-to-noise figure by its envelope (0: not engaged).
  float m_EqualisedResidual = 0.0f;
  // Fades the audio down while no carrier is there.
  cSoftMute m_SoftMute;
  // The noise heard in the multiplex's empty band (see the top of this file).
  cHeardNoise m_HeardNoise;
  cIirFilter m_PilotNotch;
  cFirFilter m_AudioFilter;
  float m_DeemphStereo = 0.0f;
  float m_DeemphMono = 0.0f;
  float m_DeemphAlpha = 0.0f;
  float m_DeemphZero = 0.0f;
  float m_DeemphInStereo = 0.0f;
  float m_DeemphInMono = 0.0f;
  float m_OutputScale;
  float m_MinStereoCarrierToNoise;
  float m_NarrowCarrierToNoise;
  float m_WidenCarrierToNoise;
  float m_EqualiseMinCarrierToNoise;
  float m_EqualiseMaxEnvelope;
  ComplexType m_LastIq{0.0f, 0.0f};
  float m_StepBefore = 0.0f;
  float m_StepLast = 0.0f;
  double m_DcLevel = 0.0;
  uint32_t m_DcSettling = 0;
  float m_CarrierToNoise = 0.0f;
  float m_HeardCarrierToNoise = 0.0f;
  unsigned int m_CnrSettle = 0;  // samples of the next block that the estimate leaves out
  float m_StereoBlend = 0.0f;
};
