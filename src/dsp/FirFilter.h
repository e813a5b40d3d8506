#pragma once
// Finite-impulse-response filter of at most 75 taps: Kaiser-window low-pass or high-pass
// designed in place (with an optional cosine/sine-modulated pair derived from the low-pass),
// or coefficients loaded from a table. One object filters one stream: real blocks, complex
// blocks or two real blocks side by side. No allocation: every array is a fixed member.

#include <cstdint>

#include "ComplexType.h"

class cFirFilter
{
public:
  static constexpr unsigned int MAX_TAPS = 75;

  cFirFilter();
  virtual ~cFirFilter();

  // Modified Bessel function of the first kind, order 0 (power series in floats).
  static float Izero(float x);

  // Kaiser-window low-pass; taps = 0 chooses the tap count from attenuation and transition.
  void InitLPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                    float stopEdge, float sampleRate);
  // Kaiser-window high-pass (passEdge above stopEdge); taps = 0 chooses an odd tap count.
  void InitHPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                    float stopEdge, float sampleRate);
  // Rebuilds the complex/paired coefficients as the real-path coefficients modulated by
  // 2·cos and 2·sin at freq Hz (a band-pass pair around freq).
  void GenerateHBFilter(float freq);
  // Loads the real-path coefficients (at most 75 are used).
  void InitConstFir(unsigned int taps, const float* coef, float sampleRate);
  // Loads the complex/paired coefficients (at most 75 of each are used).
  void InitConstFir(unsigned int taps, const float* coefI, const float* coefQ, float sampleRate);

  // Real path, in place.
  void Process(float* data, unsigned int count);
  // Complex path, in place: real parts with the I coefficients, imaginary parts with the Q ones.
  void Process(ComplexType* data, unsigned int count);
  // Complex path into a separate output.
  void Process(const ComplexType* in, ComplexType* out, unsigned int count);
  // Real input entering both parts of the complex history; complex output.
  void Process(const float* in, ComplexType* out, unsigned int count);
  // Paired path, in place: a with the I coefficients, b with the Q coefficients.
  void ProcessTwo(float* a, float* b, unsigned int count);

  // Read access to the design.
  unsigned int GetTaps() const { return m_Taps; }
  float GetSampleRate() const { return m_SampleRate; }
  // Coefficient arrays in their doubled layout (2·taps entries each).
  const float* GetCoef() const { return m_Coef; }
  const float* GetCoefI() const { return m_CoefI; }
  const float* GetCoefQ() const { return m_CoefQ; }

private:
  // Kernel lengths in floats as the vector engine reads them (padded to its alignment).
  static constexpr unsigned int MAX_REAL_KERNEL = (MAX_TAPS + 7) / 8 * 8;
  static constexpr unsigned int MAX_PAIR_KERNEL = (2 * MAX_TAPS + 7) / 8 * 8;
  // Samples per pass through the work buffer.
  static constexpr unsigned int CHUNK = 128;

  void DesignKaiser(bool highPass, unsigned int taps, float gain, float attenuation, float passEdge,
                    float stopEdge, float sampleRate);
  void ClearHistory();
  // The engine's kernels from the coefficient arrays.
  void BuildRealKernel();
  void BuildPairKernel();
  template <int C, typename Fill, typename Emit>
  void Run(float* history, const float* kernel, unsigned int length, unsigned int count, Fill fill,
           Emit emit);

  float m_SampleRate;
  uint32_t m_Taps;
  float m_Coef[2 * MAX_TAPS];
  float m_CoefI[2 * MAX_TAPS];
  float m_CoefQ[2 * MAX_TAPS];
  // Reversed (oldest sample's weight first) and zero-padded at the start: the real path's
  // kernel, and the complex and paired paths' I and Q weights interleaved.
  float m_RealKernel[MAX_REAL_KERNEL];
  float m_PairKernel[MAX_PAIR_KERNEL];
  uint32_t m_RealLength;
  uint32_t m_PairLength;
  // The samples before the next one, oldest first, as many as a window needs before its
  // newest sample: real path, and complex and paired paths (pairs of floats).
  float m_History[MAX_REAL_KERNEL];
  float m_CHistory[MAX_PAIR_KERNEL];
  // Work buffer: the history followed by one chunk of samples.
  float m_Work[MAX_PAIR_KERNEL + 2 * CHUNK];
};
