#pragma once
// Base of the tests of live reception end to end: the built add-on in the host stand-in with
// the replay device as the dongle and a host demux reader. The replay device is loaded once
// per program, before the add-on, and stays; each test builds its scene, then Start()s the
// add-on on it with a settings file of its choice. TearDown stops the demux thread, closes
// the stream and unloads the scene.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AddonLoader.h"
#include "DemuxReader.h"
#include "support/TempFolder.h"
#include "support/TestScene.h"

class cLiveAddonFixture : public ::testing::Test
{
protected:
  static const char* const SETTINGS;  // the settings file in the client folder

  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Loads the scene, writes `settingsXml` as the settings file, creates the add-on and the
  // demux reader.
  void Start(const std::string& settingsXml);

  VantrelHost::cHostRecorder& Host() { return m_Addon->Host(); }

  cTestScene m_Scene;
  cTempFolder m_Client;
  std::unique_ptr<VantrelHost::cAddonLoader> m_Addon;
  std::unique_ptr<VantrelHost::cDemuxReader> m_Demux;
};
