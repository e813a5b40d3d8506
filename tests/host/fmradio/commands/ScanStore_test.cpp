// The storing step of a scan on settings files as users and the add-on leave them: what lies
// inside the walked part is replaced, what lies outside stays in its order, new channels get
// ids no channel has, and a file that cannot be read is left as it is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanStore.h"
#include "support/StoredChannels.h"
#include "support/TempFolder.h"

using TestSettings::ReadStoredSettings;
using TestSettings::SettingsWithChannels;
using VantrelFm::cScanStore;
using VantrelFm::sScanStation;
using VantrelFm::sStoredChannel;

namespace
{
// Each case writes a settings file into a fresh temporary folder, runs Replace over the same
// stretch of band and reads the file back. The list, the next id and the channels handed back
// through `stored` are then checked against one expected table. A second test gives Replace broken
// XML and checks that it fails without touching the folder.
const std::string FILE_NAME = "PVRFMRadioAddonSettings.xml";

struct sListed
{
  int id;
  std::string name;
  // EXPECT_EQ on whole vectors needs this, so ids, names and order are compared in one step.
  bool operator==(const sListed& other) const { return id == other.id && name == other.name; }
};

// Lets a failed comparison print id and name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const sListed& listed)
{
  return out << listed.id << " " << listed.name;
}

// The walk of every case: 100.5 to 102.0 MHz.
const uint32_t FROM = 100500000;
const uint32_t TO = 102000000;

TEST(ScanStore, ReplacesOnlyTheChannelsOfThePartWalked)
{
  // B at 100.45 MHz goes and C at 100.4 stays; D at 102.0 goes and E at 102.05 stays. The part
  // replaced thus runs from 100.45 up to, but not including, 102.05 MHz.
  const std::vector<TestSettings::sStoredChannel> edges = {
    {1, 88.1e6, "A", ""},  {2, 100.45e6, "B", ""}, {3, 100.4e6, "C", ""},
    {4, 102.0e6, "D", ""}, {5, 102.05e6, "E", ""}, {6, 106.5e6, "F", ""},
  };
  // The blanks round the first name are trimmed; the empty second name becomes one made from the
  // frequency.
  const std::vector<sScanStation> found = {{101300000, " FMTEST "}, {101800000, ""}};
  const struct
  {
    const char* what;
    std::string file;  // "" no file
    std::vector<sScanStation> stations;
    std::vector<sListed> expected;
    // The id counter expected in the file afterwards. With ids 5 and 9 stored and a counter of 2,
    // the new ids are 10 and 11 and the counter ends at 12, although channel 9 itself is removed.
    int next;
  } cases[] = {
    {"half a step round the ends",
     SettingsWithChannels(edges, 7),
     found,
     {{1, "A"}, {3, "C"}, {5, "E"}, {6, "F"}, {7, "FMTEST"}, {8, "FM 101.8 MHz"}},
     9},
    {"a counter below the ids stored",
     SettingsWithChannels({{5, 88.1e6, "A", ""}, {9, 101.0e6, "B", ""}}, 2),
     found,
     {{5, "A"}, {10, "FMTEST"}, {11, "FM 101.8 MHz"}},
     12},
    {"no counter",
     TestSettings::SettingsXml(TestSettings::ChannelXml("1", "88100000", "A") +
                                 TestSettings::ChannelXml("2", "90000000", "B"),
                               ""),
     found,
     {{1, "A"}, {2, "B"}, {3, "FMTEST"}, {4, "FM 101.8 MHz"}},
     5},
    {"no file", "", found, {{1, "FMTEST"}, {2, "FM 101.8 MHz"}}, 3},
    {"names that cannot be stored",
     SettingsWithChannels({}, 1),
     {{101300000, "a\tb"}, {101400000, "caf\xe9"}, {101500000, "  "}},
     {{1, "FM 101.3 MHz"}, {2, "FM 101.4 MHz"}, {3, "FM 101.5 MHz"}},
     4},
  };
  for (const auto& c : cases)
  {
    cTempFolder folder;
    if (!c.file.empty())
      folder.Write(FILE_NAME, c.file);
    std::vector<sStoredChannel> stored;
    std::string error;
    ASSERT_TRUE(cScanStore(folder.Path()).Replace(FROM, TO, c.stations, stored, error))
      << c.what << ": " << error;
    const TestSettings::sStoredSettings settings = ReadStoredSettings(folder.File(FILE_NAME));
    ASSERT_TRUE(settings.parsed) << c.what;
    std::vector<sListed> listed;
    for (const auto& channel : settings.channels)
      listed.push_back({channel.uniqueId, channel.name});
    EXPECT_EQ(listed, c.expected) << c.what;
    EXPECT_EQ(settings.nextUniqueId, c.next) << c.what;
    // What Replace tells is what the file holds.
    ASSERT_EQ(stored.size(), c.stations.size()) << c.what;
    for (size_t i = 0; i < stored.size(); ++i)
    {
      // New channels close the list in the order of the stations: with six expected and two
      // stored, i = 0 gives index 4, id 7. The size check above keeps i inside `stations`.
      const sListed& added = c.expected[c.expected.size() - stored.size() + i];
      EXPECT_EQ((sListed{stored[i].uniqueId, stored[i].name}), added) << c.what;
      EXPECT_DOUBLE_EQ(stored[i].frequencyHz, c.stations[i].frequencyHz) << c.what;
    }
    // No temporary or lock file may stay beside the settings.
    EXPECT_EQ(folder.List(), std::vector<std::string>{FILE_NAME}) << c.what;
  }
}

TEST(ScanStore, AFileThatCannotBeReadIsLeftAsItIs)
{
  cTempFolder folder;
  // Neither element is closed, so this is not well-formed XML.
  folder.Write(FILE_NAME, "<radio><channels>");
  std::vector<sStoredChannel> stored;
  std::string error;
  EXPECT_FALSE(cScanStore(folder.Path()).Replace(FROM, TO, {{101300000, "X"}}, stored, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  // A failed call reports no channel as stored, although a station was passed in.
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(folder.Read(FILE_NAME), "<radio><channels>");
  EXPECT_EQ(folder.List(), std::vector<std::string>{FILE_NAME});
}
}  // namespace
