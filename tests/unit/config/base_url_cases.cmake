# The build's check of the base URL, on values a packager might give:
# cmake -P base_url_cases.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../src/config/BaseUrl.cmake)
set(_good "https://localhost:8443/" "https://app.example/" "https://App.Example.COM./"
          "https://10.0.0.1:443/" "https://[::1]:8443/" "https://a-b.example:065535/"
          "https://[2001:db8::8a2e:370:7334]/" "https://[1:2:3:4:5:6:7:8]/" "https://[::]/"
          "https://[fe80::]/" "https://booking2024.example/" "https://255.255.255.255./")
set(_bad "http://app.example/" "https://app.example" "https://app.example/path/"
         "https://user:secret@app.example/" "https://app.example:99999/"
         "https://app.example:1000000000000000000000/" "https://a b/" "https://app.example/?q"
         "https://app.example/#f" "https:///" "https://-app.example/" "https://app..example/"
         "https://1.2.3.4.5/" "https://256.1.1.1/" "https://booking.2024/" "https://1.2.3/"
         "https://0x7f.1/" "https://[1]/" "https://[:::]/" "https://[1::2::3]/"
         "https://[1:2:3:4:5:6:7:8:9]/" "https://[12345::]/" "https://[:1::]/"
         "https://[1:2:3:4:5:6:7::8]/" "https://[::1.2.3.4]/")
set(_failed 0)
foreach(_url IN LISTS _good)
  tavorin_base_url_problem("${_url}" _why)
  if(_why)
    message(SEND_ERROR "refused a good base URL ${_url}: ${_why}")
    set(_failed 1)
  endif()
endforeach()
foreach(_url IN LISTS _bad)
  tavorin_base_url_problem("${_url}" _why)
  if(NOT _why)
    message(SEND_ERROR "took a bad base URL ${_url}")
    set(_failed 1)
  endif()
endforeach()
if(_failed)
  message(FATAL_ERROR "base URL check: see above")
endif()
