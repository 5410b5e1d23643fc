# Fails when a production binary carries test machinery: the test backend or
# the test clock, failure injection, overrides of what the process was started
# with, the call record, or the layer's resets and the state that only tests
# read. Reads the symbols with nm, demangled; a binary with no symbols to read
# fails too, since then nothing was checked.
#
#   cmake -DNM=<nm> -DBINARIES=<a;b;...> -P no_test_machinery.cmake
if(NOT NM OR NOT BINARIES)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DBINARIES=<list> -P no_test_machinery.cmake")
endif()

# One pattern per kind of machinery.
set(patterns
  "testbackend::"                        # the test backend's own calls
  "testclock::"                          # the tests' time() and localtime()
  "Fail(SetTimer|Open|CursorPos|CreateNativeWindow|Localtime)"  # injected failures
  "g_fail[A-Z]"                          # their flags
  "Override"                             # overrides of the command line and the like
  "SetCommandLine|SetStartupInfo"        # the start-up setters
  "RecordCall|CallRecord|g_calls"        # the call record
  "ScriptAt|g_script"                    # the scripted events
  "user::(Reset|ReleaseWindowDcs)"       # the layer's state back to process start
  "layer::(ImeEnabled|LiveGdiObjectCount)"  # state that only a test reads
)
list(JOIN patterns "|" any)

set(found "")
foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ${NM} -C ${binary} OUTPUT_VARIABLE symbols RESULT_VARIABLE status
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT symbols MATCHES "WinMain|wsprintfA|GetCPInfo|GetDIBits")
    message(FATAL_ERROR "${binary}: no layer symbol to check (${errors})")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${any}")
      string(APPEND found "  ${binary}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "test machinery in production binaries:\n${found}")
endif()
message(STATUS "no test machinery in: ${BINARIES}")
