// The stream list announced to the host: positions (the stream ids of demux packets) survive
// updates, cleared entries are reused, trailing ones dropped, the index follows.

#include <gtest/gtest.h>

#include <vector>

#include "OmbixStreamProperties.h"
#include "RadioReceiver.h"
#include "support/InProcessAddon.h"

using ADDON::OmbixPvrStream;
using ADDON::OmbixStreamProperties;

namespace
{
// ClearStream has to run first: it sets the type to -1 and the physical id to 0, and so would undo
// assignments made before it.
OmbixPvrStream Stream(uint32_t physicalId, int32_t codecType, uint32_t codecId)
{
  OmbixPvrStream stream;
  OmbixStreamProperties::ClearStream(stream);
  stream.iPhysicalId = physicalId;
  stream.iCodecType = codecType;
  stream.iCodecId = codecId;
  stream.iChannels = 2;
  stream.iSampleRate = 48000;
  return stream;
}

// Physical ids 1 and 2 belong at positions 0 and 1, so a test notices when an id is taken for a
// position.
const OmbixPvrStream AUDIO = Stream(1, 1, 100);
const OmbixPvrStream RDS = Stream(2, 4, 200);

std::vector<uint32_t> PhysicalIds(const OmbixStreamProperties& streams)
{
  std::vector<uint32_t> ids;
  for (const OmbixPvrStream& stream : streams.GetStreams())
    ids.push_back(stream.iPhysicalId);
  return ids;
}

// The open sequence: audio first, then audio and RDS.
void Announce(OmbixStreamProperties& streams)
{
  std::vector<OmbixPvrStream> fresh{AUDIO};
  streams.UpdateStreams(fresh);
  fresh.push_back(RDS);
  streams.UpdateStreams(fresh);
}

TEST(OmbixStreamProperties, AnnouncingAudioThenRdsGivesPositionsZeroAndOne)
{
  OmbixStreamProperties streams;
  Announce(streams);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), PhysicalIds(streams));
  EXPECT_EQ(0, streams.GetStreamId(1));
  EXPECT_EQ(1, streams.GetStreamId(2));
  EXPECT_EQ(-1, streams.GetStreamId(3));
  ASSERT_NE(nullptr, streams.GetStreamById(2));
  EXPECT_EQ(200u, streams.GetStreamById(2)->iCodecId);
  EXPECT_EQ(nullptr, streams.GetStreamById(3));
}

TEST(OmbixStreamProperties, TheSameStreamsAgainKeepTheirPositions)
{
  OmbixStreamProperties streams;
  Announce(streams);
  // RDS comes first this time, yet it has to stay at position 1. Packets already carry that number
  // as their stream id.
  std::vector<OmbixPvrStream> again{RDS, AUDIO};
  streams.UpdateStreams(again);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), PhysicalIds(streams));
  EXPECT_EQ(0, streams.GetStreamId(1));
  EXPECT_EQ(1, streams.GetStreamId(2));
}

TEST(OmbixStreamProperties, AStreamThatGoesLeavesAClearedEntryUnlessItWasLast)
{
  OmbixStreamProperties streams;
  Announce(streams);
  // Audio held position 0. Removing that entry would move RDS from 1 to 0, so the entry is only
  // cleared and the list keeps its size of two.
  std::vector<OmbixPvrStream> onlyRds{RDS};
  streams.UpdateStreams(onlyRds);
  ASSERT_EQ(2u, streams.GetStreams().size());
  EXPECT_TRUE(OmbixStreamProperties::IsCleared(streams.GetStreams()[0]));
  EXPECT_EQ(1, streams.GetStreamId(2));
  // A cleared entry stays in the index under id 0, so this lookup finds position 0 instead of
  // returning -1.
  EXPECT_EQ(0, streams.GetStreamId(0)) << "the cleared entry's physical id 0";
  EXPECT_EQ(-1, streams.GetStreamId(1));

  // A new stream fills the cleared entry before anything is appended.
  std::vector<OmbixPvrStream> withNew{RDS, Stream(5, 1, 300)};
  // RDS keeps position 1 and stream 5 takes position 0, which audio left behind.
  streams.UpdateStreams(withNew);
  EXPECT_EQ((std::vector<uint32_t>{5, 2}), PhysicalIds(streams));

  // Trailing cleared entries are removed.
  std::vector<OmbixPvrStream> onlyFive{Stream(5, 1, 300)};
  // Now RDS goes. It was the last entry, so nothing behind it needs its position and the list
  // shrinks to one.
  streams.UpdateStreams(onlyFive);
  EXPECT_EQ((std::vector<uint32_t>{5}), PhysicalIds(streams));
}

TEST(OmbixStreamProperties, NewStreamsAreSortedTypeZeroFirstThenByPhysicalId)
{
  OmbixStreamProperties streams;
  // Types 0 give 7 and 1 in the order listed. The others follow by physical id as 3, 5, 9,
  // although their types are 4, 2 and 1.
  std::vector<OmbixPvrStream> fresh{Stream(9, 1, 1), Stream(3, 4, 2), Stream(7, 0, 3),
                                    Stream(1, 0, 4), Stream(5, 2, 5)};
  streams.UpdateStreams(fresh);
  // Entries of type 0 keep their given order among themselves.
  EXPECT_EQ((std::vector<uint32_t>{7, 1, 3, 5, 9}), PhysicalIds(streams));
  // Type 0 wins here even though physical id 50 is larger than 1.
  EXPECT_TRUE(OmbixStreamProperties::IsBefore(Stream(50, 0, 0), Stream(1, 1, 0)));
  EXPECT_FALSE(OmbixStreamProperties::IsBefore(Stream(1, 1, 0), Stream(50, 0, 0)));
  // Two equal entries must not come before each other, as the standard sort functions demand of a
  // comparison.
  EXPECT_FALSE(OmbixStreamProperties::IsBefore(Stream(1, 0, 0), Stream(1, 0, 0)));
}

TEST(OmbixStreamProperties, NeverMoreThanTwentyEntries)
{
  cInProcessAddon addon;  // for the log line
  OmbixStreamProperties streams;
  std::vector<OmbixPvrStream> many;
  // Ids arrive from 30 down to 1. The survivors are 1 to 20, so sorting happens before the limit
  // is applied; cutting in arrival order would have kept 30 to 11.
  for (uint32_t id = 30; id > 0; --id)
    many.push_back(Stream(id, 1, id));
  streams.UpdateStreams(many);
  ASSERT_EQ(20u, streams.GetStreams().size());
  EXPECT_EQ(1u, streams.GetStreams().front().iPhysicalId);
  EXPECT_EQ(20u, streams.GetStreams().back().iPhysicalId);
  EXPECT_TRUE(
    addon.Host().HasLog(ADDON::LOG_ERROR, "UpdateStreams - max amount of streams reached"));
}

TEST(OmbixStreamProperties, ClearedAndEqualEntries)
{
  OmbixPvrStream cleared;
  OmbixStreamProperties::ClearStream(cleared);
  EXPECT_EQ(-1, cleared.iCodecType);
  EXPECT_EQ(0u, cleared.iPhysicalId);
  EXPECT_TRUE(OmbixStreamProperties::IsCleared(cleared));
  EXPECT_FALSE(OmbixStreamProperties::IsCleared(AUDIO));
  // The type plays no part in equality: 1 and 4 still match, while codec ids 100 and 101 do not.
  EXPECT_TRUE(OmbixStreamProperties::IsEqual(AUDIO, Stream(1, 4, 100)));
  EXPECT_FALSE(OmbixStreamProperties::IsEqual(AUDIO, Stream(1, 1, 101)));
}

TEST(OmbixStreamProperties, ReceiverReportsNoStreamsWhileNoneAreAnnounced)
{
  cInProcessAddon addon;
  PVR_STREAM_PROPERTIES properties;
  // The count starts at 7 to show that a call returning false still writes 0 into it.
  properties.iStreamCount = 7;
  EXPECT_FALSE(addon.Receiver().GetStreamProperties(&properties));
  EXPECT_EQ(0u, uint32_t{properties.iStreamCount});
  addon.Receiver().Abort();
  EXPECT_FALSE(addon.Receiver().GetStreamProperties(&properties));
  // A null pointer is answered with false, just like an empty list.
  EXPECT_FALSE(addon.Receiver().GetStreamProperties(nullptr));
}
}  // namespace
