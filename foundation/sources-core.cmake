# Common controller, helpers, hashed lists, language texts, tree-node data.
# list(APPEND FOUNDATION_SOURCES x.cpp)   list(APPEND FOUNDATION_TESTS x)   (x_test.cpp beside x.cpp)
