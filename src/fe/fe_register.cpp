#include "src/fe/fe_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/fe/fe_convert.h"
#include "src/fe/fe_error.h"
#include "src/fe/fe_info_reader.h"
#include "src/fe/fe_link.h"
#include "src/fe/fe_params.h"
#include "src/fe/fe_receive.h"
#include "src/fe/fe_send.h"
#include "src/fe/fe_xml.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(FEKTSocketInst), "FEKTSocketInst"},
    {OMgeneric(FEKTSocketUpdate), "FEKTSocketUpdate"},
    {OMgeneric(FEKTSocketDeinst), "FEKTSocketDeinst"},
    {OMgeneric(FEKTSocketSendInst), "FEKTSocketSendInst"},
    {OMgeneric(FEKTSocketSendUpdate), "FEKTSocketSendUpdate"},
    {OMgeneric(FEKTSocketSendInitInfo), "FEKTSocketSendInitInfo"},
    {OMgeneric(FEKTSocketSendXML), "FEKTSocketSendXML"},
    {OMgeneric(FEKTSocketSendSendCommandFile), "FEKTSocketSendSendCommandFile"},
    {OMgeneric(FEKTSocketSendTerminate), "FEKTSocketSendTerminate"},
    {OMgeneric(FEKTSocketSendExit), "FEKTSocketSendExit"},
    {OMgeneric(FEKTSocketSendDeinst), "FEKTSocketSendDeinst"},
    {OMgeneric(FEKTSocketReceiveInst), "FEKTSocketReceiveInst"},
    {OMgeneric(FEKTSocketReceiveUpdate), "FEKTSocketReceiveUpdate"},
    {OMgeneric(FEKTSocketReceiveAddEvent), "FEKTSocketReceiveAddEvent"},
    {OMgeneric(FEKTSocketReceiveDelEvent), "FEKTSocketReceiveDelEvent"},
    {OMgeneric(FEKTSocketReceiveDeleteFields), "FEKTSocketReceiveDeleteFields"},
    {OMgeneric(FEKTSocketReceiveDeinst), "FEKTSocketReceiveDeinst"},
    {OMgeneric(FEKTInfoReaderInst), "FEKTInfoReaderInst"},
    {OMgeneric(FEKTInfoReaderUpdate), "FEKTInfoReaderUpdate"},
    {OMgeneric(FEKTInfoReaderDeinst), "FEKTInfoReaderDeinst"},
    {OMgeneric(FEKTConvDownsizeParamsUpdate), "FEKTConvDownsizeParamsUpdate"},
    {OMgeneric(FEKTConvDownsizeParamsDimsUpdate), "FEKTConvDownsizeParamsDimsUpdate"},
    {OMgeneric(FEKTConvDownsizeParamsLocalDimsUpdate), "FEKTConvDownsizeParamsLocalDimsUpdate"},
    {OMgeneric(FEKTConvDownsizeParamslInst), "FEKTConvDownsizeParamslInst"},
    {OMgeneric(FEKTConvDownsizeParamsDeinst), "FEKTConvDownsizeParamsDeinst"},
    {OMgeneric(FEKTConvParamsUpdate), "FEKTConvParamsUpdate"},
    {OMgeneric(FEKTConvParamsUpdateAxis), "FEKTConvParamsUpdateAxis"},
    {OMgeneric(FEKTConvParamsDimsUpdate), "FEKTConvParamsDimsUpdate"},
    {OMgeneric(FEKTConvParamsLocalDimsUpdate), "FEKTConvParamsLocalDimsUpdate"},
    {OMgeneric(FEKTConvParamslInst), "FEKTConvParamslInst"},
    {OMgeneric(FEKTConvParamsCtrlDeinst), "FEKTConvParamsCtrlDeinst"},
    {OMgeneric(FEKTShowErrorMsgInst), "FEKTShowErrorMsgInst"},
    {OMgeneric(FEKTShowErrorMsgUpdate), "FEKTShowErrorMsgUpdate"},
    {OMgeneric(FEKTExportXMLInstFunc), "FEKTExportXMLInstFunc"},
    {OMgeneric(FEKTExportXMLUpdateFunc), "FEKTExportXMLUpdateFunc"},
    {OMgeneric(FEKTExportXMLDeinstFunc), "FEKTExportXMLDeinstFunc"},
    {OMgeneric(FEKTCheckXMLMappersInstFunc), "FEKTCheckXMLMappersInstFunc"},
    {OMgeneric(FEKTCheckXMLMappersUpdateFunc), "FEKTCheckXMLMappersUpdateFunc"},
    {OMgeneric(FEKTCheckXMLMappersDeinstFunc), "FEKTCheckXMLMappersDeinstFunc"},
    {OMgeneric(FEKTWriteXMLUpdateFunc), "FEKTWriteXMLUpdateFunc"},
    {OMgeneric(FEKTSetDataRegionInst), "FEKTSetDataRegionInst"},
    {OMgeneric(FEKTSetDataRegionUpdate), "FEKTSetDataRegionUpdate"},
    {OMgeneric(FEKTSetDataRegionDeinst), "FEKTSetDataRegionDeinst"},
    {OMgeneric(FEKTSetReaderXMLParamsInst), "FEKTSetReaderXMLParamsInst"},
    {OMgeneric(FEKTSetReaderXMLParamsUpdate), "FEKTSetReaderXMLParamsUpdate"},
    {OMgeneric(FEKTSetReaderXMLParamsDeinst), "FEKTSetReaderXMLParamsDeinst"},
    {OMgeneric(FEKTAddFilterInst), "FEKTAddFilterInst"},
    {OMgeneric(FEKTAddFilterUpdate), "FEKTAddFilterUpdate"},
    {OMgeneric(FEKTAddFilterDeinst), "FEKTAddFilterDeinst"},
    {OMgeneric(FEKTSetColorMapXMLParamsInst), "FEKTSetColorMapXMLParamsInst"},
    {OMgeneric(FEKTSetColorMapXMLParamsUpdate), "FEKTSetColorMapXMLParamsUpdate"},
    {OMgeneric(FEKTSetColorMapXMLParamsDeinst), "FEKTSetColorMapXMLParamsDeinst"},
    {OMgeneric(FEKTAddOrthoSliceInst), "FEKTAddOrthoSliceInst"},
    {OMgeneric(FEKTAddOrthoSliceUpdate), "FEKTAddOrthoSliceUpdate"},
    {OMgeneric(FEKTAddOrthoSliceDeinst), "FEKTAddOrthoSliceDeinst"},
};

}  // namespace

int KTfe_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
