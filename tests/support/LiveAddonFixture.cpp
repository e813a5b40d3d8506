/*
 * Brings up live reception in a fixed order: scene, settings file, add-on, then the demux reader
 * made from the add-on's Pvr(). Teardown goes the other way, so the reader is gone before the
 * add-on and the scene goes last.
 */
#include "support/LiveAddonFixture.h"

#include <dlfcn.h>

#include "replay/ReplayControl.h"

const char* const cLiveAddonFixture::SETTINGS = "PVRFMRadioAddonSettings.xml";

void cLiveAddonFixture::SetUpTestSuite()
{
  // RTLD_GLOBAL offers the library's symbols to whatever is loaded later, and the handle is never
  // closed.
  static void* replay = dlopen(VANTREL_REPLAY_DIR "/librtlsdr.so.0", RTLD_NOW | RTLD_GLOBAL);
  (void)replay;
}

void cLiveAddonFixture::SetUp()
{
  ASSERT_TRUE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
}

void cLiveAddonFixture::TearDown()
{
  // Null when a test never called Start() or an assertion ended it early.
  if (m_Demux)
  {
    m_Demux->Stop();
    m_Demux->CloseLiveStream();
  }
  m_Demux.reset();
  m_Addon.reset();
  cReplayControl::Unload();
}

void cLiveAddonFixture::Start(const std::string& settingsXml)
{
  std::string error;
  ASSERT_TRUE(m_Scene.Load(&error)) << error;
  m_Client.Write(SETTINGS, settingsXml);
  m_Addon.reset(new VantrelHost::cAddonLoader);
  ASSERT_TRUE(m_Addon->IsLoaded()) << m_Addon->LoadError();
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon->Create(m_Client.Path()));
  m_Demux.reset(new VantrelHost::cDemuxReader(m_Addon->Pvr()));
}
