#include "support/UecpCapture.h"

#include <cstdlib>
#include <filesystem>

#include "RadioReceiver.h"
#include "client.h"

cUecpCapture::cUecpCapture()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-uecp-XXXXXX").string();
  if (mkdtemp(pattern.data()))
    m_Folder = pattern;
  // Set before the receiver is built, so that it works with this folder.
  g_strClientPath = m_Folder;
  m_Receiver = std::make_unique<cRadioReceiver>();
}

cUecpCapture::~cUecpCapture()
{
  m_Receiver.reset();
  if (!m_Folder.empty())
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
  }
}

cReceiverLink* cUecpCapture::Link() { return m_Receiver->Link(); }

size_t cUecpCapture::Drain()
{
  const size_t before = m_Frames.size();
  m_Receiver->Packets().TakeUECPData([this](const std::vector<uint8_t>& bytes) {
    m_Parser.Feed(bytes.data(), bytes.size(), m_Frames);
    return true;
  });
  for (size_t i = before; i < m_Frames.size(); ++i)
    m_Info.Apply(m_Frames[i]);
  return m_Frames.size() - before;
}

std::vector<uint8_t> cUecpCapture::ElementCodes() const
{
  std::vector<uint8_t> codes;
  // An empty message gives 0, which keeps the codes in step with Frames().
  for (const UecpFrame& frame : m_Frames)
    codes.push_back(frame.message.empty() ? 0 : frame.message[0]);
  return codes;
}
