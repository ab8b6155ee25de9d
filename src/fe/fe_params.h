// What the front end asks the server for besides its modules' own values: the crop region and
// sampling of the data set (Keltrova.FEKTset_data_region), the reader's parameters in the
// pipeline document (FEKTset_reader_xml_params), the filter of the output mode (FEKTadd_filter),
// the colour map's control points (FEKTset_colmap_xml_params) and the extra slices of an
// orthoslice (FEKTadd_ortho_slice).
#pragma once

#include "platform/om/om.h"

int FEKTSetDataRegionInst(OMobj_id obj, int mask, int seq);
int FEKTSetDataRegionUpdate(OMobj_id obj, int mask, int seq);
int FEKTSetDataRegionDeinst(OMobj_id obj, int mask, int seq);
int FEKTSetReaderXMLParamsInst(OMobj_id obj, int mask, int seq);
int FEKTSetReaderXMLParamsUpdate(OMobj_id obj, int mask, int seq);
int FEKTSetReaderXMLParamsDeinst(OMobj_id obj, int mask, int seq);

int FEKTAddFilterInst(OMobj_id obj, int mask, int seq);
int FEKTAddFilterUpdate(OMobj_id obj, int mask, int seq);
int FEKTAddFilterDeinst(OMobj_id obj, int mask, int seq);
int FEKTSetColorMapXMLParamsInst(OMobj_id obj, int mask, int seq);
int FEKTSetColorMapXMLParamsUpdate(OMobj_id obj, int mask, int seq);
int FEKTSetColorMapXMLParamsDeinst(OMobj_id obj, int mask, int seq);
int FEKTAddOrthoSliceInst(OMobj_id obj, int mask, int seq);
int FEKTAddOrthoSliceUpdate(OMobj_id obj, int mask, int seq);
int FEKTAddOrthoSliceDeinst(OMobj_id obj, int mask, int seq);
