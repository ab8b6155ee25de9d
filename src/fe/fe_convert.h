// Between the server's full (host) grid and the smaller local grid the front end receives:
// downsize factors given on the host grid as factors on the local one, and plane indexes kept in
// step both ways (Keltrova.FEKTconv_downsize, Keltrova.FEKTconv_planes).
#pragma once

#include "platform/om/om.h"

int FEKTConvDownsizeParamsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvDownsizeParamsDimsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvDownsizeParamsLocalDimsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvDownsizeParamslInst(OMobj_id obj, int mask, int seq);
int FEKTConvDownsizeParamsDeinst(OMobj_id obj, int mask, int seq);

int FEKTConvParamsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvParamsUpdateAxis(OMobj_id obj, int mask, int seq);
int FEKTConvParamsDimsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvParamsLocalDimsUpdate(OMobj_id obj, int mask, int seq);
int FEKTConvParamslInst(OMobj_id obj, int mask, int seq);
int FEKTConvParamsCtrlDeinst(OMobj_id obj, int mask, int seq);
