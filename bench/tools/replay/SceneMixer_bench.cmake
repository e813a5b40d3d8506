target_link_libraries(${name} PRIVATE vantrel_replay_engine)
