// Legends and polygon objects of received results: the image legend control gathers the
// legends of the received display objects and shows the ones the user selects; the polygon
// fields control keeps one polygon display object per received polygon field.
#pragma once

#include "platform/om/om.h"

int FEKTImageLegendInst(OMobj_id obj, int mask, int seq);
int FEKTImageLegendObjectUpdate(OMobj_id obj, int mask, int seq);
int FEKTImageLegendUpdate(OMobj_id obj, int mask, int seq);
int FEKTImageLegendSelectAll(OMobj_id obj, int mask, int seq);
int FEKTImageLegendDeinst(OMobj_id obj, int mask, int seq);

int FEKTPolygonFieldsCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTPolygonFieldsCtrlDeinst(OMobj_id obj, int mask, int seq);
int FEKTPolygonFieldsCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTPolygonFieldsCtrlBackground(OMobj_id obj, int mask, int seq);
