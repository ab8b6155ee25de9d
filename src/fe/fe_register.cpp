/*
 * Hands the object manager one table that pairs each of the front end's methods with the name it
 * is known by. The included headers declare the functions, and each row holds a function in
 * generic form next to its name as text. KTfe_register passes the whole table on in one call and
 * returns that call's answer. Nothing here runs a method or keeps state, so the only order that
 * matters is that KTfe_register is called before objects look these methods up by name.
 */
#include "src/fe/fe_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/fe/fe_convert.h"
#include "src/fe/fe_error.h"
#include "src/fe/fe_info_reader.h"
#include "src/fe/fe_link.h"
#include "src/fe/fe_receive.h"
#include "src/fe/fe_send.h"
#include "src/fe/fe_anim.h"
#include "src/fe/fe_legend.h"
#include "src/fe/fe_minmax.h"
#include "src/fe/fe_play.h"

namespace {

// Each name is spelled exactly like its function, odd spellings included. The compiler checks the
// function side of a row but not the text, so a function renamed without its text would still
// build, and the object manager would go on knowing it under the old name. A new method needs its
// row here and its declaration in one of the headers included above. All rows share one pointer
// type through OMgeneric, so a function placed here must have the form that methods are called
// with: an object, a mask and a sequence number, returning an int, as the send methods do.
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
    {OMgeneric(FEKTSamplingCtrlInst), "FEKTSamplingCtrlInst"},
    {OMgeneric(FEKTSamplingCtrlInitInfoReceiveUpdate), "FEKTSamplingCtrlInitInfoReceiveUpdate"},
    {OMgeneric(FEKTSamplingCtrlRecvUpdate), "FEKTSamplingCtrlRecvUpdate"},
    {OMgeneric(FEKTSamplingCtrlDtypeUpdate), "FEKTSamplingCtrlDtypeUpdate"},
    {OMgeneric(FEKTOffsetStepCtrlInst), "FEKTOffsetStepCtrlInst"},
    {OMgeneric(FEKTOffsetStepCtrlUpdate), "FEKTOffsetStepCtrlUpdate"},
    {OMgeneric(FEKTOffsetStepCtrlDeinst), "FEKTOffsetStepCtrlDeinst"},
    {OMgeneric(FEKTOffsetStepCtrlReset), "FEKTOffsetStepCtrlReset"},
    {OMgeneric(FEKTOffsetStepCtrlRun), "FEKTOffsetStepCtrlRun"},
    {OMgeneric(FEKTOffsetStepCtrlStop), "FEKTOffsetStepCtrlStop"},
    {OMgeneric(FEKTOffsetStepCtrlReciveCtrlUpdate), "FEKTOffsetStepCtrlReciveCtrlUpdate"},
    {OMgeneric(FEKTOffsetStepCtrlCurrentStep), "FEKTOffsetStepCtrlCurrentStep"},
    {OMgeneric(FEKTOffsetStepCtrlSetStart), "FEKTOffsetStepCtrlSetStart"},
    {OMgeneric(FEKTOffsetStepCtrlSetEnd), "FEKTOffsetStepCtrlSetEnd"},
    {OMgeneric(FEKTTimeStepCtrlInst), "FEKTTimeStepCtrlInst"},
    {OMgeneric(FEKTTimeStepCtrlUpdate), "FEKTTimeStepCtrlUpdate"},
    {OMgeneric(FEKTTimeStepCtrlDeinst), "FEKTTimeStepCtrlDeinst"},
    {OMgeneric(FEKTTimeStepCtrlRun), "FEKTTimeStepCtrlRun"},
    {OMgeneric(FEKTTimeStepCtrlCycle), "FEKTTimeStepCtrlCycle"},
    {OMgeneric(FEKTTimeStepCtrlStop), "FEKTTimeStepCtrlStop"},
    {OMgeneric(FEKTTimeStepCtrlReciveCtrlUpdate), "FEKTTimeStepCtrlReciveCtrlUpdate"},
    {OMgeneric(FEKTTimeStepCtrlCurrentStep), "FEKTTimeStepCtrlCurrentStep"},
    {OMgeneric(FEKTTimeStepCtrlSetStart), "FEKTTimeStepCtrlSetStart"},
    {OMgeneric(FEKTTimeStepCtrlSetEnd), "FEKTTimeStepCtrlSetEnd"},
    {OMgeneric(FEKTTimeStepCtrlReset), "FEKTTimeStepCtrlReset"},
    {OMgeneric(FEKTSetInfoMinMaxUpdate), "FEKTSetInfoMinMaxUpdate"},
    {OMgeneric(FEKTReSetInfoMinMaxUpdate), "FEKTReSetInfoMinMaxUpdate"},
    {OMgeneric(FEKTSetNullMinMaxField), "FEKTSetNullMinMaxField"},
    {OMgeneric(FEKTSetNullMinMaxEach), "FEKTSetNullMinMaxEach"},
    {OMgeneric(FEKTSetNullMinMaxAllFlag), "FEKTSetNullMinMaxAllFlag"},
    {OMgeneric(FEKTSetNullMinMaxEachFlag), "FEKTSetNullMinMaxEachFlag"},
    {OMgeneric(FEKTAnim2DExecInst), "FEKTAnim2DExecInst"},
    {OMgeneric(FEKTAnim3DExecInst), "FEKTAnim3DExecInst"},
    {OMgeneric(FEKTAnimExec2DUpdate), "FEKTAnimExec2DUpdate"},
    {OMgeneric(FEKTAnimExec3DUpdate), "FEKTAnimExec3DUpdate"},
    {OMgeneric(FEKTAnimExec2DOK), "FEKTAnimExec2DOK"},
    {OMgeneric(FEKTAnimExec3DOK), "FEKTAnimExec3DOK"},
    {OMgeneric(FEKTAnimModeCtrl2DInst), "FEKTAnimModeCtrl2DInst"},
    {OMgeneric(FEKTAnimModeCtrl3DInst), "FEKTAnimModeCtrl3DInst"},
    {OMgeneric(FEKTAnimModeCtrl2DExec), "FEKTAnimModeCtrl2DExec"},
    {OMgeneric(FEKTAnimModeCtrl3DExec), "FEKTAnimModeCtrl3DExec"},
    {OMgeneric(FEKTAnimModeCtrl2DUpdate), "FEKTAnimModeCtrl2DUpdate"},
    {OMgeneric(FEKTAnimModeCtrl3DUpdate), "FEKTAnimModeCtrl3DUpdate"},
    {OMgeneric(FEKTAnimModeCtrl2DDeinst), "FEKTAnimModeCtrl2DDeinst"},
    {OMgeneric(FEKTAnimModeCtrl3DDeinst), "FEKTAnimModeCtrl3DDeinst"},
    {OMgeneric(FEKTImageLegendInst), "FEKTImageLegendInst"},
    {OMgeneric(FEKTImageLegendObjectUpdate), "FEKTImageLegendObjectUpdate"},
    {OMgeneric(FEKTImageLegendUpdate), "FEKTImageLegendUpdate"},
    {OMgeneric(FEKTImageLegendSelectAll), "FEKTImageLegendSelectAll"},
    {OMgeneric(FEKTImageLegendDeinst), "FEKTImageLegendDeinst"},
    {OMgeneric(FEKTPolygonFieldsCtrlInst), "FEKTPolygonFieldsCtrlInst"},
    {OMgeneric(FEKTPolygonFieldsCtrlDeinst), "FEKTPolygonFieldsCtrlDeinst"},
    {OMgeneric(FEKTPolygonFieldsCtrlUpdate), "FEKTPolygonFieldsCtrlUpdate"},
    {OMgeneric(FEKTPolygonFieldsCtrlBackground), "FEKTPolygonFieldsCtrlBackground"},
};

}  // namespace

// Takes no arguments and changes nothing of its own. The table has internal linkage, so this
// function is the one way for other files to get these methods registered; adding or removing a
// method therefore never changes this interface. Its result is whatever the object manager
// returned for the table as a whole, and no single row is reported on here.
int KTfe_register() {
    // The length is taken from the array itself, so a row can be added or dropped without a count
    // to keep in step; std::size works here because kMethods is a true array and not a pointer.
    // The cast only turns its size_t into the int handed over. OM_FUNC_METHOD applies to every row
    // at once, so a function of another kind does not belong in this table.
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
