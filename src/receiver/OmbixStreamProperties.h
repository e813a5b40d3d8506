#pragma once
// The list of elementary streams announced to the host, with the index from a stream's
// physical id to its position. A stream's position is the stream id written into its demux
// packets, so updates keep existing streams where they are.

#include <cstdint>
#include <map>
#include <vector>

#include "OmbixPvrTypes.h"

namespace ADDON
{
class OmbixStreamProperties
{
public:
  static const unsigned int MAX_STREAMS = 20;

  OmbixStreamProperties();
  virtual ~OmbixStreamProperties();

  // Stream-list update: existing streams keep their positions, new ones fill cleared entries
  // and then the end, trailing cleared entries are dropped, and the index is rebuilt.
  void UpdateStreams(std::vector<OmbixPvrStream>& newStreams);
  // Position of a physical id in the list, or -1 when the index has none.
  int GetStreamId(uint32_t physicalId) const;
  // The entry for a physical id, or null.
  const OmbixPvrStream* GetStreamById(uint32_t physicalId) const;
  const std::vector<OmbixPvrStream>& GetStreams() const { return *m_Streams; }
  void Clear();

  static void ClearStream(OmbixPvrStream& stream);
  static bool IsCleared(const OmbixPvrStream& stream);
  static bool IsEqual(const OmbixPvrStream& a, const OmbixPvrStream& b);
  static bool IsBefore(const OmbixPvrStream& a, const OmbixPvrStream& b);

private:
  std::vector<OmbixPvrStream>* m_Streams;
  std::map<uint32_t, int32_t> m_StreamIndex;
};
}  // namespace ADDON
