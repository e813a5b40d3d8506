#pragma once
// Control ids of the tuner window "ChannelTuner.xml" and the host action ids the add-on's tuner
// dialog handles: what a host sends to that window.

namespace VantrelFm
{
namespace TunerControls
{
const int OK = 5;
const int CANCEL = 6;
const int SEEK_DOWN = 30;
const int DOWN_1MHZ = 31;
const int DOWN_100KHZ = 32;
const int FREQUENCY_LABEL = 33;
const int UP_100KHZ = 34;
const int UP_1MHZ = 35;
const int SEEK_UP = 36;
const int NAME_LABEL = 37;
const int LEVELS_LABEL = 38;
const int DOWN_10KHZ = 39;
const int UP_10KHZ = 40;

const int ACTION_PREVIOUS_MENU = 10;
const int ACTION_STEP_UP = 104;
const int ACTION_STEP_DOWN = 105;
}  // namespace TunerControls
}  // namespace VantrelFm
