// The channel list and its settings file: through the built add-on (loader and stand-in host)
// for what the host sees, and on the receiver linked into the test where the host has no way
// in (channel selection, the unique-id counter, explicit saves).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "AddonLoader.h"
#include "RadioReceiver.h"
#include "client.h"
#include "support/ChannelRecord.h"
#include "support/InProcessAddon.h"
#include "support/StoredChannels.h"
#include "support/TempFolder.h"

// Writes an XML settings file into a temporary folder, starts the add-on on that folder, and
// compares the reported channels, the log lines, the host's update triggers and the rewritten file
// with what is expected. The early tests go through the loader and see what the host sees; from
// the load tests on, most use an in-process receiver and call its methods directly. The file has
// to be in place before the add-on is created, because the list is loaded at creation. Several
// tests delete a spare channel just to force a save. Tests that change process-wide state, such as
// the client path or the file size limit, put it back before they end.
extern "C" int GetCurrentClientChannel();

using TestSettings::ChannelXml;
using TestSettings::SettingsXml;

namespace
{
const char* const FILE_NAME = "PVRFMRadioAddonSettings.xml";
// Three bytes in UTF-8. The test of cut names relies on that length, the others on this being the
// prefix of "Hz" in generated LF and MF names.
const std::string K_ACUTE = "\xE1\xB8\xB1";  // U+1E31

// Text of the first element `tag` after position `from` in an XML text.
std::string ElementText(const std::string& xml, const std::string& tag, size_t from = 0)
{
  // A plain text search, not a parser: it finds an opening tag written without attributes or
  // spaces. `from` lets a caller pass over an earlier element of the same name, such as the
  // counter's <uniqueid> block when the <uniqueid> of a channel is wanted.
  size_t open = xml.find("<" + tag + ">", from);
  // Also reached when `from` is itself npos, so a failed search used as the start ends in a
  // readable mismatch instead of an exception.
  if (open == std::string::npos)
    return "(none)";
  // Steps over the tag name and its two brackets: for "next" that is 4 + 2 = 6 characters.
  open += tag.size() + 2;
  // With no closing tag the length becomes huge and substr stops at the end of the text, so the
  // rest of the file is returned.
  return xml.substr(open, xml.find("</" + tag + ">", open) - open);
}

// Gives each test its own folder and a loaded add-on that is not yet created. Creation is a
// separate step so that a test can write the settings file first.
class ChannelList : public ::testing::Test
{
protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against an add-on that
  // did not load.
  void SetUp() override { ASSERT_TRUE(m_Addon.IsLoaded()) << m_Addon.LoadError(); }
  // May be called again after Destroy() to play a second start on the same folder. The assertion
  // leaves only this helper; the calling test carries on after a failure.
  void Create() { ASSERT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path())); }
  std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    for (const PVR_CHANNEL& channel : m_Addon.ListChannels())
      names.push_back(channel.strChannelName);
    return names;
  }

  // Declared before the add-on, so it is destroyed after it: the folder still exists while the
  // add-on shuts down.
  cTempFolder m_Folder;
  VantrelHost::cAddonLoader m_Addon;
};

TEST_F(ChannelList, FirstStartWritesAnEmptyListAndAsksTheHostToReload)
{
  Create();
  const std::string written = m_Folder.Read(FILE_NAME);
  EXPECT_EQ("-1", ElementText(written, "index"));
  EXPECT_EQ("0", ElementText(written, "next"));
  EXPECT_NE(std::string::npos, written.find("<channels />")) << written;
  EXPECT_EQ(0u, written.find("<radio>")) << "no XML declaration";
  EXPECT_EQ(0, m_Addon.Pvr().GetChannelsAmount());
  EXPECT_TRUE(m_Addon.ListChannels().empty());
  EXPECT_EQ(1, m_Addon.Host().ChannelUpdateTriggers());
  EXPECT_TRUE(m_Addon.Host().CountLog(ADDON::LOG_ERROR, "") == 0) << m_Addon.Host().LogDump();
}

// The ids run 7, then 3, so a list sorted by id would fail here. The second channel has no icon
// argument.
TEST_F(ChannelList, ReportsStoredChannelsInFileOrderAsRadio)
{
  m_Folder.Write(FILE_NAME,
                 SettingsXml(ChannelXml("7", "99900000.000000", "Seven", "/icons/7.png") +
                             ChannelXml("3", "95800000.000000", "Three")));
  Create();
  std::vector<PVR_CHANNEL> channels = m_Addon.ListChannels();
  ASSERT_EQ(2u, channels.size());
  // The braces make a plain uint32_t temporary for the macro, which takes its arguments by
  // reference, and would refuse to compile a narrowing conversion.
  EXPECT_EQ(7u, uint32_t{channels[0].iUniqueId});
  EXPECT_STREQ("Seven", channels[0].strChannelName);
  EXPECT_STREQ("/icons/7.png", channels[0].strIconPath);
  EXPECT_EQ(3u, uint32_t{channels[1].iUniqueId});
  for (const PVR_CHANNEL& channel : channels)
  {
    EXPECT_TRUE(channel.bIsRadio);
    EXPECT_EQ(0u, uint32_t{channel.iChannelNumber});
    EXPECT_FALSE(channel.bIsHidden);
  }
  // Nothing was rewritten at start.
  EXPECT_EQ(0, m_Addon.Host().ChannelUpdateTriggers());
}

TEST_F(ChannelList, EntriesTheListCannotUseAreNotLoadedAndStayInTheFile)
{
  // No usable id, no frequency, an id an earlier entry has: not loaded, each one said, and
  // written back at the next save as the file held it (after the channels).
  m_Folder.Write(
    FILE_NAME,
    SettingsXml(ChannelXml("0", "95800000", "zero id") + ChannelXml("", "95800000", "no id") +
                ChannelXml("4", "", "no freq") + ChannelXml("5", "96000000", "kept") +
                ChannelXml("6", "97000000", "goes") + ChannelXml("5", "98000000", "same id")));
  Create();
  EXPECT_EQ((std::vector<std::string>{"kept", "goes"}), Names());
  // Of the six entries, "zero id", "no id", "no freq" and "same id" are refused, one line each. Of
  // the two with id 5 the earlier one wins.
  EXPECT_EQ(4u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "it stays in the file as it is"));

  // Removing channel 6 is what triggers the save whose output is checked below.
  EXPECT_EQ(PVR_ERROR_NO_ERROR, m_Addon.Pvr().DeleteChannel(ChannelRecord(6)));
  const std::string written = m_Folder.Read(FILE_NAME);
  EXPECT_EQ(std::string::npos, written.find("goes"));
  EXPECT_EQ("5", ElementText(written, "uniqueid", written.find("<channel>")));
  // The file held "96000000"; a loaded channel is written back from its number with six decimals,
  // unlike the refused entries, which keep their own text.
  EXPECT_EQ("96000000.000000", ElementText(written, "freq"));
  // The first closing tag belongs to "kept", the one channel left. Each search below starts at the
  // previous match, so the four entries must follow it in their original order; once one is
  // missing, the later ones fail too.
  size_t at = written.find("</channel>");
  for (const char* kept : {"zero id", "no id", "no freq", "same id"})
  {
    at = written.find(std::string("<name>") + kept + "</name>", at);
    EXPECT_NE(std::string::npos, at) << kept << " is not in its place in\n" << written;
  }
  EXPECT_NE(std::string::npos, written.find("<uniqueid>0</uniqueid>"));
  EXPECT_EQ(1, m_Addon.Host().ChannelUpdateTriggers());
}

// The region's de-emphasis (a setting in microseconds): 75 is kept after the channel list, where
// the readers of the channels pass over it, and read again at the next start; 50, the default,
// leaves the file as it has always been; anything else is ignored.
TEST_F(ChannelList, TheDeemphasisOfTheRegionIsKeptAfterTheChannelsOnlyWhenItIsNotTheDefault)
{
  m_Folder.Write(FILE_NAME, SettingsXml(ChannelXml("7", "99900000.000000", "Seven")));
  Create();
  ASSERT_TRUE(m_Addon.ListChannels().size() == 1);
  const std::string before = m_Folder.Read(FILE_NAME);
  // Neither call may write: 60 is not an accepted value, and 50 is already in force.
  m_Addon.SetSetting("deemphasis_us", 60);
  m_Addon.SetSetting("deemphasis_us", 50);
  EXPECT_EQ(before, m_Folder.Read(FILE_NAME));

  m_Addon.SetSetting("deemphasis_us", 75);
  const std::string with = m_Folder.Read(FILE_NAME);
  EXPECT_EQ("75", ElementText(with, "deemphasis"));
  ASSERT_NE(std::string::npos, with.find("<reception>")) << with;
  EXPECT_LT(with.find("</channels>"), with.find("<reception>")) << with;
  EXPECT_EQ("Seven", ElementText(with, "name"));

  // Read back at the next start: going back to 50 is a change, which restores the file.
  m_Addon.Destroy();
  Create();
  // Had the start not read the 75 back, 50 would be no change, nothing would be saved and the
  // <reception> element would still be found below.
  m_Addon.SetSetting("deemphasis_us", 50);
  const std::string after = m_Folder.Read(FILE_NAME);
  EXPECT_EQ(std::string::npos, after.find("reception")) << after;
  EXPECT_EQ("Seven", ElementText(after, "name"));
}

// Both "-" and an empty name ask for a generated one. 95800000 is shown in MHz as 95.8, 999000 in
// kHz as 999.0. The lowest limit is 153000: that value still gets an LF name, while 152999 gets an
// empty one.
TEST_F(ChannelList, GeneratedNamesForUnnamedChannelsAndTrimmedNames)
{
  m_Folder.Write(FILE_NAME,
                 SettingsXml(ChannelXml("1", "95800000", "-") + ChannelXml("2", "999000", "") +
                             ChannelXml("3", "200000", "-") + ChannelXml("4", "152999", "") +
                             ChannelXml("5", "87500000", "  \tPadded Name \n") +
                             ChannelXml("6", "531000", "") + ChannelXml("7", "153000", "")));
  Create();
  EXPECT_EQ((std::vector<std::string>{"FM 95.8 MHz", "MF 999.0 " + K_ACUTE + "Hz",
                                      "LF 200.0 " + K_ACUTE + "Hz", "", "Padded Name",
                                      "MF 531.0 " + K_ACUTE + "Hz", "LF 153.0 " + K_ACUTE + "Hz"}),
            Names());
  // The stored name stays trimmed from then on; generated names are not stored.
  m_Addon.Pvr().DeleteChannel(ChannelRecord(7));
  const std::string written = m_Folder.Read(FILE_NAME);
  EXPECT_NE(std::string::npos, written.find("<name>Padded Name</name>")) << written;
  // Channel 1 is listed as "FM 95.8 MHz" but its "-" goes back to the file, so the name is
  // generated afresh at each load and follows the frequency.
  EXPECT_NE(std::string::npos, written.find("<name>-</name>")) << written;
}

// An unknown id counts as success. Comparing the whole file proves that no save took place, since
// a save would have turned "95800000" into "95800000.000000".
TEST_F(ChannelList, DeletingAnUnknownIdChangesNothing)
{
  const std::string original = SettingsXml(ChannelXml("1", "95800000", "One"));
  m_Folder.Write(FILE_NAME, original);
  Create();
  EXPECT_EQ(PVR_ERROR_NO_ERROR, m_Addon.Pvr().DeleteChannel(ChannelRecord(2)));
  EXPECT_EQ(original, m_Folder.Read(FILE_NAME));
  EXPECT_EQ(0, m_Addon.Host().ChannelUpdateTriggers());
  EXPECT_EQ(1, m_Addon.Pvr().GetChannelsAmount());
}

TEST_F(ChannelList, TextWithMarkupCharactersAndNonAsciiSurvivesSaveAndLoad)
{
  const std::string name = "Caf\xC3\xA9 <Rock> & \"Roll\" 'n' \xE2\x99\xAB " + K_ACUTE;
  const std::string icon = "/icons/a&b <c>.png";
  m_Folder.Write(
    FILE_NAME,
    SettingsXml(ChannelXml("1", "95800000",
                           "Caf\xC3\xA9 &lt;Rock&gt; &amp; &quot;Roll&quot; &apos;n&apos; "
                           "\xE2\x99\xAB " +
                             K_ACUTE,
                           "/icons/a&amp;b &lt;c&gt;.png") +
                ChannelXml("2", "96000000", "other")));
  Create();
  std::vector<PVR_CHANNEL> before = m_Addon.ListChannels();
  ASSERT_EQ(2u, before.size());
  EXPECT_EQ(name, before[0].strChannelName);
  EXPECT_EQ(icon, before[0].strIconPath);

  m_Addon.Pvr().DeleteChannel(ChannelRecord(2));  // rewrites the file
  m_Addon.Destroy();
  // Empties what the host collected from the first listing, so that the list checked below comes
  // from the second start alone.
  m_Addon.Host().ClearChannelEntries();
  Create();
  std::vector<PVR_CHANNEL> after = m_Addon.ListChannels();
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(name, after[0].strChannelName);
  EXPECT_EQ(icon, after[0].strIconPath);
}

TEST_F(ChannelList, LongNamesAreCutToTheHostFieldWithoutSplittingACharacter)
{
  // 1022 ASCII bytes then a 3-byte character: the cut falls inside it, so it goes whole.
  const std::string name = std::string(1022, 'n') + K_ACUTE + std::string(5000, 'x');
  // One-byte characters only, so the cut falls exactly at the limit: 1023 bytes and the
  // terminating zero fill a field of 1024. In the name, 1022 + 3 = 1025 bytes would pass that
  // limit, which is why only 1022 remain.
  const std::string icon = std::string(3000, 'i');
  m_Folder.Write(FILE_NAME,
                 SettingsXml(ChannelXml("1", "95800000", name, icon) +
                             ChannelXml("2", "95800000", std::string(1023, 'a') + "bc")));
  Create();
  std::vector<PVR_CHANNEL> channels = m_Addon.ListChannels();
  ASSERT_EQ(2u, channels.size());
  EXPECT_EQ(std::string(1022, 'n'), std::string(channels[0].strChannelName));
  EXPECT_EQ(std::string(1023, 'i'), std::string(channels[0].strIconPath));
  EXPECT_EQ(std::string(1023, 'a'), std::string(channels[1].strChannelName));
  EXPECT_EQ('\0', channels[1].strChannelName[1023]);
}

// The older ".corrupt" file must not be overwritten, so the next free name, ".corrupt.1", is
// taken. Only then does a fresh empty list appear under the normal name.
TEST_F(ChannelList, AnUnreadableFileIsKeptAsideBeforeANewOneIsWritten)
{
  // Cut off before its closing tags, so it is not well-formed, although a complete id can be seen
  // in it.
  const std::string broken = "<radio><channels><channel><uniqueid>1</uniqueid>";
  m_Folder.Write(FILE_NAME, broken);
  m_Folder.Write(std::string(FILE_NAME) + ".corrupt", "an older one");
  Create();
  EXPECT_EQ("an older one", m_Folder.Read(std::string(FILE_NAME) + ".corrupt"));
  EXPECT_EQ(broken, m_Folder.Read(std::string(FILE_NAME) + ".corrupt.1"));
  EXPECT_EQ("0", ElementText(m_Folder.Read(FILE_NAME), "next"));
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR,
                                        "kept it as '" + m_Folder.File(FILE_NAME) + ".corrupt.1'"))
    << m_Addon.Host().LogDump();
  EXPECT_EQ(0, m_Addon.Pvr().GetChannelsAmount());
}

// This file is well-formed XML that belongs to something else, so it is handled differently from
// an unreadable one: no copy is set aside, no new file is written, and the add-on still starts,
// with an empty list.
TEST_F(ChannelList, AFileWhoseRootIsNotRadioIsNeitherReadNorReplaced)
{
  const std::string other =
    "<settings><channels>" + ChannelXml("1", "95800000", "x") + "</channels></settings>";
  m_Folder.Write(FILE_NAME, other);
  Create();
  EXPECT_EQ(other, m_Folder.Read(FILE_NAME));
  EXPECT_EQ(0, m_Addon.Pvr().GetChannelsAmount());
  EXPECT_EQ((std::vector<std::string>{FILE_NAME}), m_Folder.List());
}

// Bad content: each case loads without a crash and says what was wrong.
struct sBadInput
{
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* label;
  std::string content;
  int channels;         // channels loaded afterwards
  const char* logPart;  // part of the error line expected; null: no error line at all
  bool keptAside;       // the file was moved to ".corrupt"
};

class BadSettingsFile : public ::testing::TestWithParam<sBadInput>
{
};

// Each case runs in a folder of its own, so a ".corrupt" file can only come from that case, and
// its absence is checked just as strictly as its presence.
TEST_P(BadSettingsFile, LoadsWhatIsUsableAndLogsTheRest)
{
  const sBadInput& input = GetParam();
  cTempFolder folder;
  folder.Write(FILE_NAME, input.content);
  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));
  EXPECT_EQ(input.channels, addon.Pvr().GetChannelsAmount());
  if (input.logPart)
  {
    // At least one line, not exactly one, because a single bad file may be reported in several
    // lines.
    EXPECT_GE(addon.Host().CountLog(ADDON::LOG_ERROR, input.logPart), 1u) << addon.Host().LogDump();
  }
  else
  {
    EXPECT_EQ(0u, addon.Host().CountLog(ADDON::LOG_ERROR, "")) << addon.Host().LogDump();
  }
  EXPECT_EQ(input.keptAside, folder.Exists(std::string(FILE_NAME) + ".corrupt"));
  if (input.keptAside)
  {
    EXPECT_EQ(input.content, folder.Read(std::string(FILE_NAME) + ".corrupt"));
  }
}

// A "radio" element holding `before`, then elements nested `depth` deep.
std::string Nested(int depth, const std::string& before = "")
{
  // Every opened element is closed again, so the text is well-formed and the depth alone can be
  // the reason for refusing it.
  std::string xml = "<radio>" + before;
  for (int i = 0; i < depth; ++i)
    xml += "<a>";
  for (int i = 0; i < depth; ++i)
    xml += "</a>";
  return xml + "</radio>";
}

// Ids start at 1 because an entry with id 0 would not be loaded and the count would come out one
// short.
std::string ManyChannels(int count)
{
  std::string channels;
  for (int i = 1; i <= count; ++i)
    channels += ChannelXml(std::to_string(i), "95800000.000000", "Station " + std::to_string(i));
  return SettingsXml(channels);
}

// The cases fall into two groups. When the text as a whole cannot be read, no channel loads and
// the file is set aside. When only a value is bad, the file stays: a frequency of "ninety-five" is
// logged and the channel still counts, whereas an id of "abc" leaves the entry out. Depths of 100
// and of 1000000 are both beyond the nesting limit.
INSTANTIATE_TEST_SUITE_P(
  Cases, BadSettingsFile,
  ::testing::Values(
    sBadInput{"Malformed", "<radio><channels>" + ChannelXml("1", "95800000", "x"), 0,
              "cannot be read", true},
    sBadInput{"NotXml", "\x01\x02 this is not xml", 0, "cannot be read", true},
    sBadInput{"Empty", "", 0, "cannot be read", true},
    sBadInput{"DeeplyNested", Nested(1000000), 0, "nested deeper", true},
    // The channels cannot be loaded, but the host's log says how many the kept file holds.
    sBadInput{"ChannelsThenDeepNesting",
              Nested(100, "<channels>" + ChannelXml("1", "95800000", "x") +
                            ChannelXml("2", "96000000", "y") + "</channels>"),
              0, "holds 2 channel entries", true},
    sBadInput{"WindowsLineEnds",
              "<radio>\r\n<channels>\r\n" + ChannelXml("1", "95800000", "x") +
                "\r\n</channels>\r\n</radio>\r\n",
              1, nullptr, false},
    sBadInput{"NonNumericFrequency", SettingsXml(ChannelXml("1", "ninety-five", "x")), 1,
              "'ninety-five' is not a number", false},
    sBadInput{"NonNumericId", SettingsXml(ChannelXml("abc", "95800000", "x")), 0,
              "not loaded (no usable uniqueid)", false},
    sBadInput{"NonNumericDeviceIndex",
              "<radio><devices><device><index>first</index></device></devices></radio>", 0,
              "'first' is not a number", false},
    sBadInput{"NameIsAnElement",
              SettingsXml("<channel><uniqueid>1</uniqueid><freq>95800000</freq><name><b>x</b>"
                          "</name></channel>"),
              1, "<name> holds no text", false},
    sBadInput{"OutOfRangeNumbers", SettingsXml(ChannelXml("99999999999999", "1e300", "x")), 1,
              nullptr, false},
    sBadInput{"SeveralMegabytes", ManyChannels(40000), 40000, nullptr, false}),
  [](const ::testing::TestParamInfo<sBadInput>& info) { return std::string(info.param.label); });

// The first channel's name alone has 300 characters, so the content left after deleting channel 2
// is still well beyond the 64-byte limit and the write is bound to fail.
TEST(SettingsFileSave, AFailedWriteKeepsTheOldFileAndSaysSo)
{
  cTempFolder folder;
  const std::string original = SettingsXml(ChannelXml("1", "95800000", std::string(300, 'a')) +
                                           ChannelXml("2", "96000000", "two"));
  folder.Write(FILE_NAME, original);
  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));

  // Files may not grow beyond 64 bytes: the new content cannot be written.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  limit.rlim_cur = 64;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the add-on can handle.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  PVR_ERROR result = addon.Pvr().DeleteChannel(ChannelRecord(2));
  // Restored before the first expectation, so that files written from here on, including any test
  // report, are not held to 64 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(PVR_ERROR_NO_ERROR, result);
  EXPECT_EQ(original, folder.Read(FILE_NAME));
  EXPECT_EQ((std::vector<std::string>{FILE_NAME}), folder.List()) << "no partial file left";
  EXPECT_TRUE(addon.Host().HasLog(ADDON::LOG_ERROR, "failed to write speaker settings data"));
  // The host is not asked to reload after a failed save. The deletion does hold in memory, so one
  // channel is counted below while the file still lists two.
  EXPECT_EQ(0, addon.Host().ChannelUpdateTriggers());
  EXPECT_EQ(1, addon.Pvr().GetChannelsAmount());
}

// ---- on the receiver itself -----------------------------------------------------------------

// What a load that finds no usable file reports, with and without creation of a new file.
TEST(SettingsLoad, UnusableFileIsReportedWithTheExactLines)
{
  cInProcessAddon addon;
  // The receiver builds its file path from this global, so each case redirects a load by changing
  // it. The loop uses only non-fatal checks, which guarantees that the line restoring it is
  // reached.
  const std::string saved = g_strClientPath;
  // A regular file in the place of a folder: nothing can be created beneath it, whatever rights
  // the test runs with.
  addon.Folder().Write("blocker", "a file where a folder is expected");
  ASSERT_EQ(0, mkdir((addon.Folder().Path() + "/other").c_str(), 0700));
  addon.Folder().Write("other/" + std::string(FILE_NAME), "<tuner></tuner>");
  const std::string missing = addon.Folder().Path() + "/absent";
  const std::string blocked = addon.Folder().Path() + "/blocker";
  const std::string other = addon.Folder().Path() + "/other";
  const struct
  {
    std::string folder;
    bool create;
    std::vector<std::string> lines;  // every level-3 line, in order
  } cases[] = {
    {missing,
     false,
     {"invalid settings data (no/invalid data file found at '" + missing + "/" + FILE_NAME + "')"}},
    {other, false, {"invalid radio data (no <radio> tag found)"}},
    {other, true, {}},
    {blocked,
     true,
     {"failed to write speaker settings data",
      "failed to create initial settings data file at '" + blocked + "/" + FILE_NAME + "')"}},
  };
  for (const auto& c : cases)
  {
    // The log keeps growing from case to case; remembering its length lets each case look at its
    // own lines only.
    const size_t before = addon.Host().LogEntries().size();
    g_strClientPath = c.folder;
    // False in all four cases, even for the foreign root element with `create` set, where no error
    // line is expected either.
    EXPECT_FALSE(addon.Receiver().LoadChannelData(c.create)) << c.folder;
    const std::vector<VantrelHost::sLogEntry> entries = addon.Host().LogEntries();
    std::vector<std::string> errors;
    for (size_t i = before; i < entries.size(); ++i)
    {
      // The line giving the system's reason for a failed write comes on top.
      const VantrelHost::sLogEntry& entry = entries[i];
      // 14 is the length of "settings file:", so lines that begin with this prefix are left out of
      // the comparison.
      if (entry.level == ADDON::LOG_ERROR && entry.text.compare(0, 14, "settings file:") != 0)
        errors.push_back(entry.text);
    }
    EXPECT_EQ(c.lines, errors) << c.folder << "\n" << addon.Host().LogDump();
  }
  // The load with `create` set has also run on this file, and it must not have replaced it.
  EXPECT_EQ("<tuner></tuner>", addon.Folder().Read("other/" + std::string(FILE_NAME)));
  g_strClientPath = saved;
}

// A folder that already ends in "/" or "\" gets no second separator, otherwise "/" is added, and
// an empty path becomes the current folder.
TEST(SettingsFilePath, OneSeparatorBetweenFolderAndName)
{
  cInProcessAddon addon;
  const std::string saved = g_strClientPath;
  const struct
  {
    const char* folder;
    const char* path;
  } cases[] = {{"/srv/radio", "/srv/radio/PVRFMRadioAddonSettings.xml"},
               {"/srv/radio/", "/srv/radio/PVRFMRadioAddonSettings.xml"},
               {"C:\\radio\\", "C:\\radio\\PVRFMRadioAddonSettings.xml"},
               {"", "./PVRFMRadioAddonSettings.xml"}};
  for (const auto& c : cases)
  {
    g_strClientPath = c.folder;
    EXPECT_EQ(c.path, addon.Receiver().GetSettingsFile()) << c.folder;
  }
  g_strClientPath = saved;
}

TEST(SettingsFilePath, ACreatedAddonUsesTheClientFolderWithATrailingSeparator)
{
  cTempFolder folder;
  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path() + "/"));
  EXPECT_EQ((std::vector<std::string>{FILE_NAME}), folder.List());
}

// Two levels are missing here, "profile" and "radio" inside it, so creating only the last one
// would not be enough.
TEST(SettingsFilePath, AMissingClientFolderIsCreated)
{
  cTempFolder folder;
  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path() + "/profile/radio"));
  EXPECT_TRUE(folder.Exists(std::string("profile/radio/") + FILE_NAME));
  EXPECT_EQ(0u, addon.Host().CountLog(ADDON::LOG_ERROR, "")) << addon.Host().LogDump();
}

// The counter read from the file, as the next save writes it.
struct sCounterCase
{
  const char* label;
  std::string content;
  const char* next;
};

class UniqueIdCounter : public ::testing::TestWithParam<sCounterCase>
{
};

// Nothing is changed between load and save, so the number written is the counter as the load left
// it. The save is explicit because no edit would trigger one.
TEST_P(UniqueIdCounter, FollowsTheFileWithoutEverBeingZero)
{
  cInProcessAddon addon(GetParam().content);
  ASSERT_EQ(ADDON_STATUS_OK, addon.Status());
  ASSERT_TRUE(addon.Receiver().SaveChannelData());
  EXPECT_EQ(GetParam().next, ElementText(addon.Folder().Read(FILE_NAME), "next"));
}

// Ids 1 to 3 are taken, which gives 4 when the file has no <uniqueid> block at all. If the block
// is there, the channels are not consulted: a stored 12 stays 12, and a <next> that is 0 or absent
// becomes 1.
const std::string THREE = ChannelXml("1", "95800000", "a") + ChannelXml("2", "96000000", "b") +
                          ChannelXml("3", "97000000", "c");

INSTANTIATE_TEST_SUITE_P(
  Cases, UniqueIdCounter,
  ::testing::Values(
    sCounterCase{"FirstStart", "", "1"},
    sCounterCase{"NextZero", SettingsXml(THREE, "<uniqueid><next>0</next></uniqueid>"), "1"},
    sCounterCase{"NoNext", SettingsXml(THREE, "<uniqueid></uniqueid>"), "1"},
    sCounterCase{"NoUniqueId", SettingsXml(THREE, ""), "4"},
    sCounterCase{"Stored", SettingsXml(THREE, "<uniqueid><next>12</next></uniqueid>"), "12"}),
  [](const ::testing::TestParamInfo<sCounterCase>& info) { return std::string(info.param.label); });

// At this size neighbouring floats are 8 apart, so 87499992 and 108000008 are the closest values
// outside the band that a float can hold. Both limits themselves belong to the band.
TEST(ChannelSelection, AcceptsTheBandLimitsAndRefusesTheNextLowerFloat)
{
  cInProcessAddon addon(
    SettingsXml(ChannelXml("1", "87500000", "low") + ChannelXml("2", "108000000", "high") +
                ChannelXml("3", "87499992", "below") + ChannelXml("4", "108000008", "above") +
                ChannelXml("5", "nan", "not a number")));
  cRadioReceiver& receiver = addon.Receiver();
  EXPECT_EQ(0, GetCurrentClientChannel());

  // The third argument is the host's channel number. It differs from the unique id on purpose, so
  // the next check shows which of the two is recorded.
  EXPECT_TRUE(receiver.SetChannel(ChannelRecord(1, "low", 11)));
  EXPECT_EQ(11, GetCurrentClientChannel());
  EXPECT_TRUE(receiver.SetChannel(ChannelRecord(2, "high", 12)));
  EXPECT_EQ(12, GetCurrentClientChannel());

  EXPECT_FALSE(receiver.SetChannel(ChannelRecord(3, "below", 13)));
  EXPECT_TRUE(addon.Host().HasLog(ADDON::LOG_ERROR, "Used frequency 87.4999920.2 MHz not allowed"))
    << addon.Host().LogDump();
  EXPECT_FALSE(receiver.SetChannel(ChannelRecord(4, "above")));
  EXPECT_TRUE(addon.Host().HasLog(ADDON::LOG_ERROR, "Used frequency 108.0000080.2 MHz not allowed"))
    << addon.Host().LogDump();
  // Ordered comparisons with NaN are all false, so a check written as "below or above the band"
  // would let this channel through.
  EXPECT_FALSE(receiver.SetChannel(ChannelRecord(5, "nan")));
  // A refused channel leaves the record of the last accepted one.
  EXPECT_EQ(12, GetCurrentClientChannel());
}

// The name is full of printf conversions and has to appear in the log unchanged, which it does
// only if it is passed as an argument and not as part of the format.
TEST(ChannelSelection, UnknownChannelIsLoggedWithItsNameAsText)
{
  cInProcessAddon addon(SettingsXml(ChannelXml("1", "95800000", "one")));
  EXPECT_FALSE(addon.Receiver().SetChannel(ChannelRecord(2, "100% %s%n")));
  EXPECT_TRUE(addon.Host().HasLog(ADDON::LOG_ERROR, "channel '100% %s%n' unknown"))
    << addon.Host().LogDump();

  // A host record whose name fills the whole field without a terminating zero.
  PVR_CHANNEL record = ChannelRecord(3);
  // With no zero anywhere in the field, the name has to be read with the field's size as its
  // bound. The line expected below holds exactly 1024 letters.
  memset(record.strChannelName, 'z', sizeof(record.strChannelName));
  EXPECT_FALSE(addon.Receiver().SetChannel(record));
  EXPECT_TRUE(
    addon.Host().HasLog(ADDON::LOG_ERROR, "channel '" + std::string(1024, 'z') + "' unknown"));
}

// Channel 2 sits at position 1. Deleting channel 1 moves it to position 0 and channel 3 to
// position 1, so a current channel remembered by position alone would now protect the wrong entry.
TEST(ChannelDeletion, TheCurrentChannelIsRefusedAlsoAfterAnEarlierOneWasDeleted)
{
  cInProcessAddon addon(SettingsXml(ChannelXml("1", "95800000", "a") +
                                    ChannelXml("2", "96000000", "b") +
                                    ChannelXml("3", "97000000", "c")));
  cRadioReceiver& receiver = addon.Receiver();
  ASSERT_TRUE(receiver.SetChannel(ChannelRecord(2)));
  EXPECT_EQ(PVR_ERROR_REJECTED, receiver.DeleteChannel(ChannelRecord(2)));
  EXPECT_EQ(0, addon.Host().ChannelUpdateTriggers());

  EXPECT_EQ(PVR_ERROR_NO_ERROR, receiver.DeleteChannel(ChannelRecord(1)));
  EXPECT_EQ(PVR_ERROR_REJECTED, receiver.DeleteChannel(ChannelRecord(2)));
  EXPECT_EQ(PVR_ERROR_NO_ERROR, receiver.DeleteChannel(ChannelRecord(3)));
  EXPECT_EQ(1, receiver.GetChannelsAmount());
  // One trigger for each of the two deletions that went through; the refused ones add none.
  EXPECT_EQ(2, addon.Host().ChannelUpdateTriggers());
}

// The band is chosen from the raw frequency, before rounding. 530999 Hz prints as 531.0 but is
// still LF, and 87499992 Hz prints as 87500.0 kHz under MF because it lies just below the FM
// limit.
TEST(ChannelNames, GeneratedNamesByBand)
{
  cInProcessAddon addon;
  const struct
  {
    float frequency;
    std::string name;
  } cases[] = {{95800000.0f, "FM 95.8 MHz"},
               {87500000.0f, "FM 87.5 MHz"},
               {87499992.0f, "MF 87500.0 " + K_ACUTE + "Hz"},
               {999000.0f, "MF 999.0 " + K_ACUTE + "Hz"},
               {530999.0f, "LF 531.0 " + K_ACUTE + "Hz"},
               {200000.0f, "LF 200.0 " + K_ACUTE + "Hz"},
               {152999.0f, ""},
               {0.0f, ""}};
  for (const auto& c : cases)
  {
    FMRadioChannel channel;
    channel.fFrequency = c.frequency;
    channel.strName = "-";
    EXPECT_EQ(c.name, addon.Receiver().CreateChannelName(channel)) << c.frequency;
  }
}

// Blanks and tabs go from both ends, while the space inside "RADIO 1" stays.
TEST(StationName, IsStoredTrimmed)
{
  cInProcessAddon addon;
  EXPECT_TRUE(addon.Receiver().SetChannelName("  RADIO 1 \t"));
  EXPECT_EQ("RADIO 1", addon.Receiver().GetStationName());
}
}  // namespace

namespace
{
// A time-shift file that a killed run left in the user folder goes at the next start, told
// in one line; the settings file stays.
TEST_F(ChannelList, ATimeshiftFileOfAKilledRunGoesAtTheNextStart)
{
  // The content is plain filler, so the file is recognised by its name and not by what it holds.
  m_Folder.Write("vantrel-timeshift-4242-1.ring", std::string(4096, 'x'));
  Create();
  EXPECT_EQ(std::vector<std::string>{FILE_NAME}, m_Folder.List());
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_INFO, "removed 1 time-shift file(s)"));
}
}  // namespace
