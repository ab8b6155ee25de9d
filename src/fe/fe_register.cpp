#include "src/fe/fe_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/fe/fe_checks.h"
#include "src/fe/fe_convert.h"
#include "src/fe/fe_error.h"
#include "src/fe/fe_exit.h"
#include "src/fe/fe_info_params.h"
#include "src/fe/fe_info_reader.h"
#include "src/fe/fe_link.h"
#include "src/fe/fe_methods.h"
#include "src/fe/fe_params.h"
#include "src/fe/fe_placeholder.h"
#include "src/fe/fe_receive.h"
#include "src/fe/fe_receive_ctrl.h"
#include "src/fe/fe_send.h"
#include "src/fe/fe_ui_modules.h"
#include "src/fe/fe_vfile.h"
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
    {OMgeneric(FEKTInfoParamsUpdate), "FEKTInfoParamsUpdate"},
    {OMgeneric(FEKTMethodsInst), "FEKTMethodsInst"},
    {OMgeneric(FEKTMethodsUpdate), "FEKTMethodsUpdate"},
    {OMgeneric(FEKTMethodsSampleUpdate), "FEKTMethodsSampleUpdate"},
    {OMgeneric(FEKTMethodsDeinst), "FEKTMethodsDeinst"},
    {OMgeneric(FEKTDummyDataInst), "FEKTDummyDataInst"},
    {OMgeneric(FEKTDummyDataUpdate), "FEKTDummyDataUpdate"},
    {OMgeneric(FEKTDummyDataDeinst), "FEKTDummyDataDeinst"},
    {OMgeneric(FEKTFEKTSetDataTypeUpdate), "FEKTFEKTSetDataTypeUpdate"},
    {OMgeneric(FEKTDataReaderInst), "FEKTDataReaderInst"},
    {OMgeneric(FEKTDataReaderUpdate), "FEKTDataReaderUpdate"},
    {OMgeneric(FEKTDataReaderDeinst), "FEKTDataReaderDeinst"},
    {OMgeneric(FEKTAddInfoToFieldUpdate), "FEKTAddInfoToFieldUpdate"},
    {OMgeneric(FEKTCheckOutPutDataInst), "FEKTCheckOutPutDataInst"},
    {OMgeneric(FEKTCheckOutPutDataUpdate), "FEKTCheckOutPutDataUpdate"},
    {OMgeneric(FEKTCheckOutPutDataMode), "FEKTCheckOutPutDataMode"},
    {OMgeneric(FEKTCheckOutPutDataNCellData), "FEKTCheckOutPutDataNCellData"},
    {OMgeneric(FEKTCheckOutPutDataDeinst), "FEKTCheckOutPutDataDeinst"},
    {OMgeneric(KTSetVolumeRenderColorMapInst), "KTSetVolumeRenderColorMapInst"},
    {OMgeneric(KTSetVolumeRenderColorMapUpdate), "KTSetVolumeRenderColorMapUpdate"},
    {OMgeneric(KTSetVolumeRenderColorMapDeinstDeinst), "KTSetVolumeRenderColorMapDeinstDeinst"},
    {OMgeneric(FEKTKVGReaderCtrlInst), "FEKTKVGReaderCtrlInst"},
    {OMgeneric(FEKTKVGReaderCtrlUpdate), "FEKTKVGReaderCtrlUpdate"},
    {OMgeneric(FEKTKVGReaderCtrlDeinst), "FEKTKVGReaderCtrlDeinst"},
    {OMgeneric(FEKTCheckCellTypeInst), "FEKTCheckCellTypeInst"},
    {OMgeneric(FEKTCheckCellTypeUpdate), "FEKTCheckCellTypeUpdate"},
    {OMgeneric(FEKTCheckCellTypeDeinst), "FEKTCheckCellTypeDeinst"},
    // The receive control, the front-end application file, leaving the front end, panels.
    {OMgeneric(FEKTSocketCtrlUpdateFrontEnd), "FEKTSocketCtrlUpdateFrontEnd"},
    {OMgeneric(FEKTSocketCtrlUpdateSocketClose), "FEKTSocketCtrlUpdateSocketClose"},
    {OMgeneric(FEKTReceiveCtrlInst), "FEKTReceiveCtrlInst"},
    {OMgeneric(FEKTReceiveCtrlDeinst), "FEKTReceiveCtrlDeinst"},
    {OMgeneric(FEKTReceiveCtrlUpdate), "FEKTReceiveCtrlUpdate"},
    {OMgeneric(FEKTReceiveCtrlFrontEndUpdate), "FEKTReceiveCtrlFrontEndUpdate"},
    {OMgeneric(FEKTReceiveAppDeinst), "FEKTReceiveAppDeinst"},
    {OMgeneric(FEKTBackGroundUpdate), "FEKTBackGroundUpdate"},
    {OMgeneric(FEKTVfileInstFunc), "FEKTVfileInstFunc"},
    {OMgeneric(FEKTVfileDeinstFunc), "FEKTVfileDeinstFunc"},
    {OMgeneric(FEKTVfileSaveUpdateFunc), "FEKTVfileSaveUpdateFunc"},
    {OMgeneric(FEKTVfileLoadUpdateFunc), "FEKTVfileLoadUpdateFunc"},
    {OMgeneric(FEKTForceExitForceExit), "FEKTForceExitForceExit"},
    {OMgeneric(FEKTForceExitFEExit), "FEKTForceExitFEExit"},
    {OMgeneric(FEKTExitDeleteReaderInst), "FEKTExitDeleteReaderInst"},
    {OMgeneric(FEKTExitDeleteReaderUpdate), "FEKTExitDeleteReaderUpdate"},
    {OMgeneric(FEKTExitDeleteReaderDeinst), "FEKTExitDeleteReaderDeinst"},
    {OMgeneric(FEKTExitDeleteModulesInst), "FEKTExitDeleteModulesInst"},
    {OMgeneric(FEKTExitDeleteModulesUpdate), "FEKTExitDeleteModulesUpdate"},
    {OMgeneric(FEKTExitDeleteModulesDeinst), "FEKTExitDeleteModulesDeinst"},
    {OMgeneric(FEKTSetUIModuleSelectItemUpdate), "FEKTSetUIModuleSelectItemUpdate"},
    {OMgeneric(FEKTCCtrlModPanelsInst), "FEKTCCtrlModPanelsInst"},
    {OMgeneric(FEKTCCtrlModPanelsUpdate), "FEKTCCtrlModPanelsUpdate"},
    {OMgeneric(FEKTCCtrlModPanelsUpdateActive), "FEKTCCtrlModPanelsUpdateActive"},
    {OMgeneric(FEKTCCtrlModPanelsDeinst), "FEKTCCtrlModPanelsDeinst"},
    {OMgeneric(FEKTRefCountInst), "FEKTRefCountInst"},
    {OMgeneric(FEKTRefCountActiveUpdate), "FEKTRefCountActiveUpdate"},
    {OMgeneric(FEKTRefCountUpdate), "FEKTRefCountUpdate"},
    {OMgeneric(FEKTRefCountDeinst), "FEKTRefCountDeinst"},
    {OMgeneric(FEKTSetSaveUIToWriteImageUpdate), "FEKTSetSaveUIToWriteImageUpdate"},
    {OMgeneric(FEKTCheckNnode_dataNcell_data), "FEKTCheckNnode_dataNcell_data"},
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
