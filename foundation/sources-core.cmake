# Common controller, helpers, hashed lists, language texts, tree-node data.
# list(APPEND FOUNDATION_SOURCES x.cpp)   list(APPEND FOUNDATION_TESTS x)   (x_test.cpp beside x.cpp)
list(APPEND FOUNDATION_SOURCES
  browse_root.cpp
  browser_launch.cpp
  common_controller.cpp
  shared_settings.cpp
  common_functions.cpp
  hashed_string_list.cpp
  language_manager.cpp
)
list(APPEND FOUNDATION_TESTS browse_root browser_launch common_controller common_functions hashed_string_list language_manager
  shared_settings
  tree_node_data)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
list(APPEND FOUNDATION_LIBS pugixml::pugixml nlohmann_json::nlohmann_json)
