// The stand-in host window: callbacks and script playing, the label record, waits, closing and
// the GUI library's window bookkeeping.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "HostRecorder.h"
#include "HostWindow.h"

using VantrelHost::cHostRecorder;
using VantrelHost::cHostWindow;
using VantrelHost::sWindowEvent;
using VantrelHost::sWindowStep;

namespace
{
// What the callbacks saw, and the window they act on.
struct sCallbacks
{
  // The window keeps a plain pointer to this object, so it must outlive the last callback.
  ADDON::CAddonGUIWindow* window = nullptr;
  std::vector<std::string> seen;
};

// The callbacks are plain function pointers and cannot capture, so they reach the record through
// the context, which is m_cbhdl. Their return values differ on purpose, so that a test can tell
// whether the host records them.
void Attach(ADDON::CAddonGUIWindow* window, sCallbacks& callbacks)
{
  callbacks.window = window;
  window->m_cbhdl = &callbacks;
  window->CBOnInit = [](void* context) {
    static_cast<sCallbacks*>(context)->seen.push_back("init");
    return true;
  };
  window->CBOnFocus = [](void* context, int id) {
    static_cast<sCallbacks*>(context)->seen.push_back("focus " + std::to_string(id));
    return false;
  };
  window->CBOnClick = [](void* context, int id) {
    sCallbacks* self = static_cast<sCallbacks*>(context);
    self->seen.push_back("click " + std::to_string(id));
    // Written before the possible Close, so the label of the closing click is in the history too.
    self->window->SetControlLabel(33, ("clicked " + std::to_string(id)).c_str());
    if (id == 5)
      self->window->Close();
    return id != 1;
  };
  window->CBOnAction = [](void* context, int id) {
    static_cast<sCallbacks*>(context)->seen.push_back("action " + std::to_string(id));
    return true;
  };
}

// Reset after each test as well, so that scripts, faults and windows do not carry over to whatever
// runs next in this process.
class HostWindow : public ::testing::Test
{
protected:
  void SetUp() override { Host().Reset(); }
  void TearDown() override { Host().Reset(); }
  cHostRecorder& Host() { return cHostRecorder::Instance(); }
};

TEST_F(HostWindow, RunModalCallsInitThenPlaysTheScriptUntilACallbackCloses)
{
  // Click 5 makes the callback close the window, so click 7 must not be played: init and four
  // steps give five events.
  Host().SetWindowScript({sWindowStep::Click(1), sWindowStep::Action(2), sWindowStep::Focus(3),
                          sWindowStep::Click(5), sWindowStep::Click(7)});
  ADDON::CAddonGUIWindow* window = Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true);
  ASSERT_NE(nullptr, window);
  sCallbacks callbacks;
  Attach(window, callbacks);
  EXPECT_TRUE(window->RunModal());

  EXPECT_EQ((std::vector<std::string>{"init", "click 1", "action 2", "focus 3", "click 5"}),
            callbacks.seen);
  std::vector<sWindowEvent> events = Host().WindowEvents();
  ASSERT_EQ(5u, events.size());
  EXPECT_EQ(sWindowEvent::eInit, events[0].kind);
  // What the callbacks returned, in order: init true, click 1 false, action true, focus false,
  // click 5 true.
  const bool results[] = {true, false, true, false, true};
  for (size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(results[i], events[i].result) << "event " << i;
  EXPECT_EQ(1, Host().WindowCloses());
  EXPECT_EQ((std::vector<std::string>{"clicked 1", "clicked 5"}), Host().LabelHistory(33));
  EXPECT_EQ("clicked 5", Host().Label(33));
  EXPECT_EQ("", Host().Label(34));

  // A second window keeps a record of its own; the first one's stays reachable by index.
  Host().SetWindowScript({});
  ADDON::CAddonGUIWindow* second = Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true);
  second->SetControlLabel(33, "other");
  // Without an index the newest window's record is read; index 0 is the first window created.
  EXPECT_EQ("other", Host().Label(33));
  EXPECT_EQ("clicked 5", Host().Label(33, 0));
  // The first window was closed but not destroyed, so it still counts as alive.
  EXPECT_EQ(2, Host().WindowsAlive());
  Host().WindowDestroy(window);
  Host().WindowDestroy(second);
  EXPECT_EQ(0, Host().WindowsAlive());
  EXPECT_EQ(2, Host().WindowDestroys());
}

TEST_F(HostWindow, WaitsEndWhenTheirConditionHoldsOrTimeRunsOutAndAnEndedScriptCloses)
{
  bool called = false;
  // Declared ahead of the script because the thread started by its first step uses it by
  // reference; it is assigned before RunModal plays that step.
  ADDON::CAddonGUIWindow* window = nullptr;
  std::thread setter;
  Host().SetWindowScript({sWindowStep::Call([&] {
                            called = true;
                            setter = std::thread([&] {
                              std::this_thread::sleep_for(std::chrono::milliseconds(30));
                              window->SetControlLabel(38, "IF=-10.0dB Audio=-3.0dB");
                            });
                          }),
                          sWindowStep::WaitLabel(38, "IF=[-+ ][0-9. ]+dB Audio=.*", 10000),
                          sWindowStep::WaitLabel(38, "never", 20), sWindowStep::Pause(5),
                          sWindowStep::WaitUntil([&] { return called; }, 1000)});
  window = Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true);
  EXPECT_TRUE(window->RunModal());
  // A thread still joinable when destroyed ends the program, and this one uses the window, so it
  // is joined before WindowDestroy.
  setter.join();

  std::vector<sWindowEvent> events = Host().WindowEvents();
  // No callbacks are attached here, so there is no init event and the indices match the steps: 1
  // is the label that came, 2 the wait that ran out after 20 ms, 4 the condition already true.
  ASSERT_EQ(5u, events.size());
  EXPECT_TRUE(events[1].result);
  EXPECT_FALSE(events[2].result);
  EXPECT_TRUE(events[4].result);
  EXPECT_EQ(1, Host().FailedWindowWaits());
  EXPECT_EQ(1, Host().WindowCloses()) << "the host closes the window when the script ends";
  Host().WindowDestroy(window);
}

TEST_F(HostWindow, AWaitEndsWhenTheWindowIsClosedMeanwhile)
{
  // Ten minutes: the test ends in reasonable time only if Close from the other thread wakes the
  // wait.
  Host().SetWindowScript({sWindowStep::WaitLabel(33, "never", 600000), sWindowStep::Click(5)});
  ADDON::CAddonGUIWindow* window = Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true);
  sCallbacks callbacks;
  Attach(window, callbacks);
  std::thread closer([window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    window->Close();
  });
  EXPECT_TRUE(window->RunModal());
  closer.join();
  std::vector<sWindowEvent> events = Host().WindowEvents();
  ASSERT_EQ(2u, events.size()) << "init and the wait; the click after it is not played";
  // A wait cut short by closing counts as not fulfilled.
  EXPECT_FALSE(events[1].result);
  Host().WindowDestroy(window);
}

TEST_F(HostWindow, CreationFaultAndUnknownWindowsAreRecorded)
{
  Host().SetWindowCreateFails(true);
  EXPECT_EQ(nullptr, Host().WindowCreate("ChannelTuner.xml", "Tarnvale", false, true));
  // The request is recorded even though it was refused, while the number of windows created stays
  // at zero.
  EXPECT_EQ(1u, Host().WindowRequests().size());
  EXPECT_EQ(0, Host().WindowsCreated());

  // This window is a local variable that the recorder did not create. Destroying it must only be
  // counted as bad, since deleting an object on the stack would be undefined behaviour.
  cHostWindow stranger(0, {});
  Host().WindowDestroy(&stranger);
  EXPECT_EQ(1, Host().BadWindowDestroys());
  EXPECT_EQ(0, Host().WindowDestroys());
}
}  // namespace
