// The general host library helper: messages reach the host formatted and cut to the buffer.

#include <gtest/gtest.h>

#include <string>

#include "AddonLoader.h"
#include "Helper_libOMBIX_addon.h"
#include "OmbixHostLibraries.h"

namespace
{
// Binds a helper to the host library for each test and reads back what the host recorded.
class GeneralHelper : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The recorder is one shared instance, so entries left by an earlier test would upset the
    // counts.
    VantrelHost::cHostRecorder::Instance().Reset();
    ASSERT_TRUE(m_Helper.RegisterMe(&m_Callbacks));
  }
  std::vector<VantrelHost::sLogEntry> Log()
  {
    return VantrelHost::cHostRecorder::Instance().LogEntries();
  }

  // Must stay declared above m_Callbacks, whose initialiser takes a pointer into this string.
  std::string m_Folder = VantrelHost::cAddonLoader::HostLibsFolder();
  OMBIX_ADDON_CALLBACKS m_Callbacks{m_Folder.c_str(), nullptr};
  ADDON::CHelper_libOMBIX_addon m_Helper;
};

TEST_F(GeneralHelper, FormatsAndPassesTheLevel)
{
  // The string argument holds format specifiers itself; they must arrive as plain text, not be
  // formatted a second time.
  m_Helper.Log(ADDON::LOG_INFO, "device %d: %s", 3, "%s%n");
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(ADDON::LOG_INFO, Log()[0].level);
  EXPECT_EQ("device 3: %s%n", Log()[0].text);
}

TEST_F(GeneralHelper, LongMessagesAreCutToTheBufferLessItsZero)
{
  const std::string longText(20000, 'x');
  m_Helper.Log(ADDON::LOG_ERROR, "%s", longText.c_str());
  ASSERT_EQ(1u, Log().size());
  EXPECT_EQ(ADDON::CHelper_libOMBIX_addon::LOG_BUFFER_SIZE - 1, Log()[0].text.size());
  EXPECT_EQ(16383u, Log()[0].text.size());

  // Exactly the longest text that fits, so nothing may be cut.
  const std::string fits(16383, 'y');
  m_Helper.Log(ADDON::LOG_ERROR, "%s", fits.c_str());
  EXPECT_EQ(fits, Log()[1].text);
}

TEST(GeneralHelperUnbound, LogsNothingWithoutALibrary)
{
  // Without the fixture the shared recorder has to be cleared here; RegisterMe is left out on
  // purpose.
  VantrelHost::cHostRecorder::Instance().Reset();
  ADDON::CHelper_libOMBIX_addon helper;
  helper.Log(ADDON::LOG_ERROR, "%s", "lost");
  EXPECT_TRUE(VantrelHost::cHostRecorder::Instance().LogEntries().empty());
}
}  // namespace
