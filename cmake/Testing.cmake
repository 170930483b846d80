enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# tovalen_add_test(name DIR dir [JUCE]) builds one GoogleTest executable from
# every source in tests/<dir> and registers each of its tests with CTest.
# JUCE suites link the plug-in's shared code and start the framework's
# message thread machinery in their own main().
function(tovalen_add_test name)
    cmake_parse_arguments(ARG "JUCE" "DIR" "" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE GTest::gtest tovalen_warnings)
    if(ARG_JUCE)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
        tovalen_use_shared_code(${name})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main tovalen_engine)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 600)
endfunction()
