# Windows module-definition files: the names a DLL exports, as
# "exported=defined" pairs, where a __stdcall function is defined as Name@N.

# 64-bit Windows has one calling convention and decorates nothing: a pair
# "_Name@N=Name@N" stands there for the plain name on both sides.
function(ptpclass_native_exports out)
  set(native)
  foreach(pair ${ARGN})
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(REGEX REPLACE "^_([^@=]+)@[0-9]+=.*$" "\\1" pair "${pair}")
      string(REGEX REPLACE "^([^=]+)=([^@=]+)@[0-9]+$" "\\1" pair "${pair}")
    endif()
    list(APPEND native ${pair})
  endforeach()
  set(${out} ${native} PARENT_SCOPE)
endfunction()

function(ptpclass_module_definition target dll)
  set(def "LIBRARY ${dll}\nEXPORTS\n")
  ptpclass_native_exports(pairs ${ARGN})
  foreach(pair ${pairs})
    string(REPLACE "=" " = " line "${pair}")
    string(APPEND def "  ${line}\n")
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.def "${def}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
endfunction()

# The transport's fifteen functions under the decorated names the library
# resolves (plain on 64-bit Windows), and the camera-data library's three,
# undecorated.
set(PTPCLASS_TRANSPORT_EXPORTS
  _BRGetCameraModels@8=BRGetCameraModels@8 _BROpenSession@16=BROpenSession@16
  _BRCloseSession@4=BRCloseSession@4 _BRSendCommand@24=BRSendCommand@24
  _GetObjectListStatus@8=GetObjectListStatus@8 _RebuildObjectList@8=RebuildObjectList@8
  _KTReadSetting@12=KTReadSetting@12 _KTWriteSetting@12=KTWriteSetting@12
  _KTReleaseControlEx@24=KTReleaseControlEx@24
  _KTReleaseControlGetReleasedData@16=KTReleaseControlGetReleasedData@16
  _KTReleaseControlGetViewFinderData@8=KTReleaseControlGetViewFinderData@8
  _KTGetFunctionMapNum@8=KTGetFunctionMapNum@8 _KTPutFile@12=KTPutFile@12
  _KTPutFileEx@20=KTPutFileEx@20 _KTCreateDir@8=KTCreateDir@8)
set(PTPCLASS_CAMERADATA_EXPORTS
  QXEnumCamModelName=QXEnumCamModelName@8 QXGetDevicePropDesc=QXGetDevicePropDesc@20
  QXGetDevicePropValue=QXGetDevicePropValue@20)
ptpclass_native_exports(PTPCLASS_TRANSPORT_EXPORTS ${PTPCLASS_TRANSPORT_EXPORTS})
ptpclass_native_exports(PTPCLASS_CAMERADATA_EXPORTS ${PTPCLASS_CAMERADATA_EXPORTS})
