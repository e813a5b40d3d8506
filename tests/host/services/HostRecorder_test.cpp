// The stand-in service libraries do real work behind their entry points: codec look-ups,
// demux packets and their fault switches, and the log; a reset clears every service's record.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "AddonLoader.h"
#include "OmbixHostLibraries.h"

using VantrelHost::cHostRecorder;

namespace
{
class StandInLibrary
{
public:
  // The two strings are joined as they are, so the separator has to come from one of them.
  // RTLD_NOW resolves undefined functions at loading, so a missing one shows up here as a null
  // handle rather than at a later call.
  explicit StandInLibrary(const char* path)
  {
    m_Handle = dlopen((VantrelHost::cAddonLoader::HostLibsFolder() + path).c_str(), RTLD_NOW);
  }
  // Gives back this object's reference to the library; pointers obtained from Entry should not be
  // used after that.
  ~StandInLibrary()
  {
    if (m_Handle)
      dlclose(m_Handle);
  }
  // Gives nullptr both when the library did not load and when it lacks the name, so one ASSERT_NE
  // in a test covers both. The cast checks nothing: T must be the entry point's real signature.
  template <typename T>
  T Entry(const char* name)
  {
    return reinterpret_cast<T>(m_Handle ? dlsym(m_Handle, name) : nullptr);
  }

private:
  void* m_Handle = nullptr;
};

// The recorder is one instance for the whole process, shared by the tests and the libraries they
// open. Calls made through an entry point are therefore checked on Host(), and the reset keeps an
// earlier test's counts out.
class HostRecorder : public ::testing::Test
{
protected:
  void SetUp() override { cHostRecorder::Instance().Reset(); }
  cHostRecorder& Host() { return cHostRecorder::Instance(); }
};

TEST_F(HostRecorder, CodecLookupsByName)
{
  StandInLibrary codec(OMBIX_LIB_CODEC);
  auto lookup = codec.Entry<CODEC_get_codec_by_name_t>("CODEC_get_codec_by_name");
  ASSERT_NE(nullptr, lookup);
  EXPECT_EQ(OMBIX_CODEC_TYPE_AUDIO, lookup(nullptr, nullptr, "pcm_f32le").codec_type);
  EXPECT_EQ(OMBIX_CODEC_TYPE_RDS, lookup(nullptr, nullptr, "rds").codec_type);
  EXPECT_NE(lookup(nullptr, nullptr, "pcm_f32le").codec_id,
            lookup(nullptr, nullptr, "rds").codec_id);
  ombix_codec_t unknown = lookup(nullptr, nullptr, "mp3");
  EXPECT_EQ(OMBIX_CODEC_TYPE_UNKNOWN, unknown.codec_type);
  EXPECT_EQ(0u, unknown.codec_id);

  Host().SetCodecUnknown("rds");
  EXPECT_EQ(OMBIX_CODEC_TYPE_UNKNOWN, lookup(nullptr, nullptr, "rds").codec_type);
  // A later setting for the same name replaces the earlier one, here the "unknown" of two lines
  // above.
  Host().SetCodec("rds", OMBIX_CODEC_TYPE_AUDIO, 77);
  EXPECT_EQ(77u, lookup(nullptr, nullptr, "rds").codec_id);
  // Failed look-ups count too: four for the known names, then "mp3" as the fifth (index 4), then
  // "rds" twice after its changes, seven in all.
  EXPECT_EQ(7u, Host().CodecLookups().size());
  EXPECT_EQ("mp3", Host().CodecLookups()[4]);
}

TEST_F(HostRecorder, DemuxPacketsCarryTheRequestedPayloadUntilFreed)
{
  StandInLibrary pvr(OMBIX_LIB_PVR);
  auto allocate = pvr.Entry<PVR_allocate_demux_packet_t>("PVR_allocate_demux_packet");
  auto release = pvr.Entry<PVR_free_demux_packet_t>("PVR_free_demux_packet");
  ASSERT_NE(nullptr, allocate);
  ASSERT_NE(nullptr, release);

  DemuxPacket* audio = allocate(nullptr, nullptr, 25168);
  ASSERT_NE(nullptr, audio);
  EXPECT_EQ(25168, audio->iSize);
  ASSERT_NE(nullptr, audio->pData);
  audio->pData[25167] = 0x5A;  // the whole payload is writable
  // A size of zero is a valid request: the packet exists and counts as outstanding, but has no
  // payload.
  DemuxPacket* marker = allocate(nullptr, nullptr, 0);
  ASSERT_NE(nullptr, marker);
  EXPECT_EQ(nullptr, marker->pData);
  EXPECT_EQ(2u, Host().PacketsOutstanding());

  release(nullptr, nullptr, audio);
  release(nullptr, nullptr, marker);
  EXPECT_EQ(0u, Host().PacketsOutstanding());
  // Freeing the same packet twice is counted instead of being carried out, so the test can go on.
  release(nullptr, nullptr, marker);
  EXPECT_EQ(1u, Host().BadPacketFrees());

  // A positive number refuses that many allocations and then lets them through again; -1 goes on
  // refusing.
  Host().FailPacketAllocations(2);
  EXPECT_EQ(nullptr, allocate(nullptr, nullptr, 10));
  EXPECT_EQ(nullptr, allocate(nullptr, nullptr, 10));
  DemuxPacket* again = allocate(nullptr, nullptr, 10);
  EXPECT_NE(nullptr, again);
  Host().FailPacketAllocations(-1);
  EXPECT_EQ(nullptr, allocate(nullptr, nullptr, 10));
  EXPECT_EQ(nullptr, allocate(nullptr, nullptr, -1));
  // Two refusals from the counted fault and two from the lasting one. The three allocated are
  // audio, marker and again; the last is left for FreeAllPackets to release.
  EXPECT_EQ(4u, Host().PacketAllocationsRefused());
  EXPECT_EQ(3u, Host().PacketsAllocated());
  Host().FreeAllPackets();
  EXPECT_EQ(0u, Host().PacketsOutstanding());
}

TEST_F(HostRecorder, LogLinesKeepLevelAndText)
{
  StandInLibrary general(OMBIX_LIB_GENERAL);
  auto log = general.Entry<OMBIX_log_t>("OMBIX_log");
  ASSERT_NE(nullptr, log);
  log(nullptr, nullptr, ADDON::LOG_INFO, "tuned");
  // The text has a conversion but no argument comes with it: it must be stored as it is, not used
  // as a format.
  log(nullptr, nullptr, ADDON::LOG_ERROR, "failed: %s");
  EXPECT_TRUE(Host().HasLog(ADDON::LOG_INFO, "tuned"));
  EXPECT_TRUE(Host().HasLog(ADDON::LOG_ERROR, "failed: %s"));
  EXPECT_FALSE(Host().HasLog(ADDON::LOG_ERROR, "tuned"));
  // The dump puts the level's number in brackets, one entry to a line, in the order logged.
  EXPECT_EQ("[1] tuned\n[3] failed: %s\n", Host().LogDump());
}
TEST_F(HostRecorder, LogKeepsRecentLinesAndCountsTheRest)
{
  // With the long line below, 26 lines more than the log holds are written, so "short read 0" to
  // "short read 25" drop out.
  const size_t total = cHostRecorder::MAX_LOG_LINES + 25;
  const uint64_t mark = Host().LogCount();
  for (size_t i = 0; i < total; ++i)
    Host().Log(ADDON::LOG_ERROR, ("short read " + std::to_string(i)).c_str());
  Host().Log(ADDON::LOG_INFO, std::string(cHostRecorder::MAX_LOG_TEXT * 2, 'x').c_str());

  const std::vector<VantrelHost::sLogEntry> kept = Host().LogEntries();
  ASSERT_EQ(kept.size(), cHostRecorder::MAX_LOG_LINES);
  EXPECT_EQ(kept.front().text, "short read 26");  // the oldest 26 lines are forgotten
  EXPECT_EQ(kept.back().text.size(), cHostRecorder::MAX_LOG_TEXT);
  EXPECT_EQ(Host().LogCount(), total + 1);
  EXPECT_EQ(Host().LogLinesForgotten(), 26u);

  uint64_t forgotten = 0;
  EXPECT_EQ(Host().LogEntriesSince(mark, &forgotten).size(), cHostRecorder::MAX_LOG_LINES);
  EXPECT_EQ(forgotten, 26u);
  // Positions count from the first line ever logged, including forgotten ones. From total - 1 on
  // there are two: the last short read and the long line. The count of 26 left in `forgotten` must
  // be overwritten with 0.
  const std::vector<VantrelHost::sLogEntry> last = Host().LogEntriesSince(total - 1, &forgotten);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].text, "short read " + std::to_string(total - 1));
  EXPECT_EQ(forgotten, 0u);
  EXPECT_TRUE(Host().LogEntriesSince(total + 1).empty());
}

// The first half leaves a record or a fault in the services; after the reset, records must read
// empty and calls that a fault would have refused must succeed.
TEST_F(HostRecorder, ResetForgetsEveryServiceRecordAndTurnsEveryFaultOff)
{
  Host().Log(ADDON::LOG_INFO, "tuned");
  Host().Register(VantrelHost::eLibraryPvr, this);
  Host().SetRegisterFails(VantrelHost::eLibraryGui, true);
  PVR_CHANNEL channel{};
  Host().TransferChannelEntry(nullptr, &channel);
  Host().TriggerChannelUpdate();
  // Deliberately not freed: the reset has to bring the outstanding count back to zero by itself.
  Host().AllocateDemuxPacket(16);
  Host().FailPacketAllocations(-1);
  Host().SetCodecUnknown("rds");
  Host().SetWindowCreateFails(true);
  EXPECT_EQ(nullptr, Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true));

  Host().Reset();
  EXPECT_EQ(0u, Host().LogCount());
  EXPECT_EQ(0, Host().RegisteredNow());
  EXPECT_NE(nullptr, Host().Register(VantrelHost::eLibraryGui, this));
  EXPECT_TRUE(Host().ChannelEntries().empty());
  EXPECT_EQ(0, Host().ChannelUpdateTriggers());
  EXPECT_EQ(0u, Host().PacketsOutstanding());
  DemuxPacket* packet = Host().AllocateDemuxPacket(16);
  EXPECT_NE(nullptr, packet);
  Host().FreeDemuxPacket(packet);
  EXPECT_EQ(OMBIX_CODEC_TYPE_RDS, Host().GetCodecByName("rds").codec_type);
  // Checked before the next WindowCreate, since that call records a request again.
  EXPECT_TRUE(Host().WindowRequests().empty());
  ADDON::CAddonGUIWindow* window = Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true);
  EXPECT_NE(nullptr, window);
  Host().WindowDestroy(window);
  EXPECT_EQ(0, Host().BadWindowDestroys());
}
}  // namespace
