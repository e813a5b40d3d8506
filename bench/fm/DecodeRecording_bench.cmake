# The decode's whole chain in one program: the replay's mixer stands in for the device.
target_link_libraries(${name} PRIVATE vantrel_replay_engine)
