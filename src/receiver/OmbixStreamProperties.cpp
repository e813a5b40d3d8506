#include "OmbixStreamProperties.h"

#include <algorithm>
#include <cstring>

#include "Helper_libOMBIX_addon.h"

namespace ADDON
{
OmbixStreamProperties::OmbixStreamProperties()
  : m_Streams(new std::vector<OmbixPvrStream>)
{
  m_Streams->reserve(MAX_STREAMS);
}

OmbixStreamProperties::~OmbixStreamProperties() { delete m_Streams; }

void OmbixStreamProperties::ClearStream(OmbixPvrStream& stream)
{
  memset(&stream, 0, sizeof(stream));
  stream.iCodecType = OMBIX_CODEC_TYPE_UNKNOWN;
}

bool OmbixStreamProperties::IsCleared(const OmbixPvrStream& stream)
{
  return stream.iCodecType == OMBIX_CODEC_TYPE_UNKNOWN && stream.iCodecId == 0;
}

bool OmbixStreamProperties::IsEqual(const OmbixPvrStream& a, const OmbixPvrStream& b)
{
  return a.iPhysicalId == b.iPhysicalId && a.iCodecId == b.iCodecId;
}

bool OmbixStreamProperties::IsBefore(const OmbixPvrStream& a, const OmbixPvrStream& b)
{
  // Entries of codec type 0 come first. Two of them are equivalent (neither is before the
  // other), which keeps this a strict ordering that sorting can rely on.
  if (a.iCodecType == 0)
    return b.iCodecType != 0;
  if (b.iCodecType != 0)
    return a.iPhysicalId < b.iPhysicalId;
  return false;
}

void OmbixStreamProperties::UpdateStreams(std::vector<OmbixPvrStream>& newStreams)
{
  std::stable_sort(newStreams.begin(), newStreams.end(), IsBefore);
  if (newStreams.size() > MAX_STREAMS)
  {
    newStreams.resize(MAX_STREAMS);
    AddonLog(LOG_ERROR, "%s - max amount of streams reached", "UpdateStreams");
  }

  std::vector<OmbixPvrStream>& streams = *m_Streams;

  // Streams already listed keep their positions; the ones that are gone leave a cleared entry.
  for (OmbixPvrStream& listed : streams)
  {
    auto match = std::find_if(newStreams.begin(), newStreams.end(),
                              [&listed](const OmbixPvrStream& s) { return IsEqual(listed, s); });
    if (match == newStreams.end())
      ClearStream(listed);
    else
    {
      listed = *match;
      newStreams.erase(match);
    }
  }

  // New streams fill the cleared entries first, then go at the end.
  for (OmbixPvrStream& listed : streams)
  {
    if (newStreams.empty())
      break;
    if (IsCleared(listed))
    {
      listed = newStreams.front();
      newStreams.erase(newStreams.begin());
    }
  }
  // Every listed entry was matched or cleared, so this never grows the list beyond the
  // (at most 20) new streams.
  streams.insert(streams.end(), newStreams.begin(), newStreams.end());

  while (!streams.empty() && IsCleared(streams.back()))
    streams.pop_back();

  m_StreamIndex.clear();
  for (size_t position = 0; position < streams.size(); ++position)
    m_StreamIndex[streams[position].iPhysicalId] = static_cast<int32_t>(position);
}

int OmbixStreamProperties::GetStreamId(uint32_t physicalId) const
{
  auto it = m_StreamIndex.find(physicalId);
  return it == m_StreamIndex.end() ? -1 : it->second;
}

const OmbixPvrStream* OmbixStreamProperties::GetStreamById(uint32_t physicalId) const
{
  int position = GetStreamId(physicalId);
  if (position < 0 || static_cast<size_t>(position) >= m_Streams->size())
    return nullptr;
  return &(*m_Streams)[static_cast<size_t>(position)];
}

void OmbixStreamProperties::Clear()
{
  m_Streams->clear();
  m_StreamIndex.clear();
}
}  // namespace ADDON
