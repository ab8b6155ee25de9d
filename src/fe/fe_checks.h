// Small modules of the front end's network: the data-type switches, the reader network of a
// data type, the info parameters attached to a field, the output-data switches, the volume
// renderer's colour and opacity table, the KVG reader control and the triangles-only check.
#pragma once

#include "platform/om/om.h"

int FEKTFEKTSetDataTypeUpdate(OMobj_id obj, int mask, int seq);

int FEKTDataReaderInst(OMobj_id obj, int mask, int seq);
int FEKTDataReaderUpdate(OMobj_id obj, int mask, int seq);
int FEKTDataReaderDeinst(OMobj_id obj, int mask, int seq);

int FEKTAddInfoToFieldUpdate(OMobj_id obj, int mask, int seq);

int FEKTCheckOutPutDataInst(OMobj_id obj, int mask, int seq);
int FEKTCheckOutPutDataUpdate(OMobj_id obj, int mask, int seq);
int FEKTCheckOutPutDataMode(OMobj_id obj, int mask, int seq);
int FEKTCheckOutPutDataNCellData(OMobj_id obj, int mask, int seq);
int FEKTCheckOutPutDataDeinst(OMobj_id obj, int mask, int seq);

int KTSetVolumeRenderColorMapInst(OMobj_id obj, int mask, int seq);
int KTSetVolumeRenderColorMapUpdate(OMobj_id obj, int mask, int seq);
int KTSetVolumeRenderColorMapDeinstDeinst(OMobj_id obj, int mask, int seq);

int FEKTKVGReaderCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTKVGReaderCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTKVGReaderCtrlDeinst(OMobj_id obj, int mask, int seq);

int FEKTCheckCellTypeInst(OMobj_id obj, int mask, int seq);
int FEKTCheckCellTypeUpdate(OMobj_id obj, int mask, int seq);
int FEKTCheckCellTypeDeinst(OMobj_id obj, int mask, int seq);
