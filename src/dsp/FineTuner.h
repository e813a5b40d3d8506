#pragma once
// Shifts a complex stream by a whole number of steps of (sample rate / table size) with a
// precomputed table of phasors of amplitude 2 (the tuner also doubles the level).

#include <cstdint>

#include "ComplexType.h"

class cFineTuner
{
public:
  // Shift by +shift·fs/tableSize Hz.
  cFineTuner(unsigned int tableSize, int shift);
  virtual ~cFineTuner();
  cFineTuner(const cFineTuner&) = delete;
  cFineTuner& operator=(const cFineTuner&) = delete;

  // out[k] = in[k] · table[index]; in and out may be the same array.
  void Process(const ComplexType* in, ComplexType* out, unsigned int count);

  unsigned int GetTableSize() const { return m_TableSize; }
  const ComplexType* GetTable() const { return m_Table; }

private:
  uint32_t m_Index;
  ComplexType* m_Table;
  uint32_t m_TableSize;
};
